#!/usr/bin/env bash
# Every fixture of the fixture writer through the ductrel program: a valid file converts
# (status 0, both files), a damaged one is refused with "parse failed: " and status 1; nothing
# else (no crash, no other status, no half-written file). The GLBs go to <work>/glb for the
# outside readers.
#   fixtures_test.sh <ductrel> <skpforge> <work-folder>
set -uo pipefail
ductrel=$1 forge=$2 work=$3
rm -rf "$work"
mkdir -p "$work/skp" "$work/glb"
"$forge" all "$work/skp" || { echo "FAIL skpforge all"; exit 1; }
fails=0 converted=0 refused=0
for f in "$work"/skp/*.skp; do
  name=$(basename "${f%.skp}")
  out="$work/glb/$name.glb"
  "$ductrel" "$f" "$out" --edges --textures --batch-threshold 2 >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  case $status in
    0)
      converted=$((converted + 1))
      [ -s "$out" ] && [ -s "${out%.glb}.index.json" ] || { echo "FAIL $name: status 0 without both files"; fails=$((fails + 1)); }
      ;;
    1)
      refused=$((refused + 1))
      head -c 14 "$work/err.txt" | grep -q '^parse failed: ' || { echo "FAIL $name: $(cat "$work/err.txt")"; fails=$((fails + 1)); }
      [ ! -e "$out" ] || { echo "FAIL $name: refused but wrote $out"; fails=$((fails + 1)); }
      ;;
    *)
      echo "FAIL $name: status $status $(cat "$work/err.txt")"
      fails=$((fails + 1))
      ;;
  esac
done
echo "$converted converted, $refused refused"
[ "$converted" -gt 0 ] && [ "$refused" -gt 0 ] || { echo "FAIL expected both valid and damaged fixtures"; fails=$((fails + 1)); }
[ "$fails" -eq 0 ]
