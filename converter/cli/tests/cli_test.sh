#!/usr/bin/env bash
# The ductrel program as the viewer runs it: exit statuses, exact standard-error texts, what
# reaches standard output, and which files exist afterwards. Converts the sample model into
# the work folder for the outside readers.
#   cli_test.sh <ductrel> <house.skp> <work-folder>
set -uo pipefail
ductrel=$1 house=$2 work=$3
rm -rf "$work"
mkdir -p "$work/tmp" "$work/readers"
fails=0
usage='usage: ductrel input.skp output.glb [--index path] [--batch-threshold N] [--textures] [--tex-avg-color] [--edges] [--keep-hidden] [--treeprobe] [--quiet]'

# run <expected status> <expected stderr or a prefix ending in *> <args...>
run() {
  local want_status=$1 want_err=$2
  shift 2
  "$ductrel" "$@" >"$work/out.txt" 2>"$work/err.txt"
  local status=$?
  local err
  err=$(cat "$work/err.txt")
  if [ "$status" != "$want_status" ]; then
    echo "FAIL ductrel $*: status $status, expected $want_status"; fails=$((fails + 1)); return
  fi
  case "$want_err" in
    *'*') [[ "$err" == "${want_err%\*}"* ]] || { echo "FAIL ductrel $*: stderr '$err'"; fails=$((fails + 1)); } ;;
    *) [ "$err" == "$want_err" ] || { echo "FAIL ductrel $*: stderr '$err', expected '$want_err'"; fails=$((fails + 1)); } ;;
  esac
}
expect() {  # expect <description> <test command...>
  local what=$1
  shift
  "$@" || { echo "FAIL $what"; fails=$((fails + 1)); }
}
t=$work/tmp

run 2 "$usage"
expect "usage prints nothing on stdout" test ! -s "$work/out.txt"
run 2 "$usage" "$house"
run 2 "$usage" "$house" --index "$t/b.glb"
run 2 "$usage" --quiet --edges
run 1 "parse failed: filesystem error: File not found*" "$t/missing.skp" "$t/x.glb"
cp "$house" "$t/house.skp.bak"
run 1 "parse failed: Expected a .skp file, got: .bak" "$t/house.skp.bak" "$t/x.glb"
printf 'not a model' >"$t/broken.skp"
run 1 "parse failed: *" "$t/broken.skp" "$t/x.glb"
expect "a failed parse writes nothing" test ! -e "$t/x.glb" -a ! -e "$t/x.index.json"

cp "$house" "$t/HOUSE.SKP"
run 0 "" "$t/HOUSE.SKP" "$t/upper.glb"
expect "upper-case extension converts" test -s "$t/upper.glb" -a -s "$t/upper.index.json"
expect "last line is DONE" grep -q '^\[ *[0-9.]*s\] DONE  uniqueTris=' "$work/out.txt"
expect "every line is valid UTF-8" iconv -f UTF-8 -t UTF-8 "$work/out.txt" -o /dev/null

run 0 "" "$house" "$t/named" --index "$t/custom.json"
expect "--index names the index file" test -s "$t/named" -a -s "$t/custom.json"

run 0 "" "$house" --treeprobe
expect "tree probe prints its report" grep -q '\[treeprobe\] tong instance duyet duoc' "$work/out.txt"
run 0 "" "$house" "$t/probe.glb" --treeprobe
expect "tree probe writes no file" test ! -e "$t/probe.glb" -a ! -e "$t/probe.index.json"

run 0 "" "$house" "$t/quiet.glb" --quiet
expect "--quiet leaves only the hidden-instance lines" test -z "$(grep -v '^\[hidden\] ' "$work/out.txt")"

run 1 "cannot write $t/no/such/folder.glb" "$house" "$t/no/such/folder.glb"
expect "no index without its GLB" test ! -e "$t/no/such/folder.index.json"
run 1 "cannot write $t/no/index.json" "$house" "$t/ok.glb" --index "$t/no/index.json"
echo "previous" >"$t/keep.glb"
mkdir -p "$t/dir.glb"
run 1 "cannot write $t/dir.glb" "$house" "$t/dir.glb"
expect "no temporary file is left behind" test -z "$(ls -A "$t" | grep -- '.tmp-')"

cp "$house" "$t/self.skp"
run 1 "cannot write $t/self.skp: it is the input file" "$t/self.skp" "$t/self.skp"
expect "the model is not replaced by its conversion" cmp -s "$house" "$t/self.skp"
run 1 "cannot write $t/same.glb: it is the output file" "$house" "$t/same.glb" --index "$t/same.glb"
run 1 "cannot write $t/self.skp: it is the input file" "$t/self.skp" "$t/other.glb" --index "$t/self.skp"
expect "no GLB when the index would replace the model" test ! -e "$t/other.glb"

# A reader that closes the pipe early does not stop the conversion.
"$ductrel" "$house" "$t/piped.glb" | true
expect "closed pipe: the GLB is still written" test -s "$t/piped.glb" -a -s "$t/piped.index.json"

# Outputs for the outside readers.
r=$work/readers
run 0 "" "$house" "$r/house.glb"
run 0 "" "$house" "$r/house-viewer.glb" --textures --batch-threshold 2
run 0 "" "$house" "$r/house-edges.glb" --edges --textures --tex-avg-color --keep-hidden
run 0 "" "$house" "$r/house-all-instanced.glb" --edges --batch-threshold 0
run 0 "" "$house" "$r/house-all-baked.glb" --edges --batch-threshold 1000000

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all ductrel command-line checks passed"
