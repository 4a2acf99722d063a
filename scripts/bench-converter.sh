#!/usr/bin/env bash
# Benchmark of the converter on large generated models (not a test): wall time, peak memory,
# output size and draw calls.
#   1. The conversion core in process on models built in memory (ductrel_bench): one definition
#      of 1,000,000 triangles, 1000 definitions of 1000 triangles, and 100,000 placements of 200
#      definitions; scale 1, 2 and 4 of each show whether the cost is linear. "peak" is the whole
#      process, "converter" what the conversion added to the model already in memory.
#   2. The ductrel program end to end (parse included) on .skp grids written by skpforge.
#   bash scripts/bench-converter.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/bin/ductrel_bench" ] || [ ! -x "$build/bin/ductrel" ] || [ ! -x "$build/bin/skpforge" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target ductrel_bench ductrel skpforge >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== conversion core, in process"
for case in terrain parts placements; do
  for scale in 1 2 4; do
    "$build/bin/ductrel_bench" "$case" "$scale" "$out"
  done
done

echo "== ductrel end to end on skpforge grids"
for faces in 500000 1000000; do
  "$build/bin/skpforge" grid "$faces" "$out/grid.skp"
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$build/bin/ductrel" "$out/grid.skp" "$out/grid.glb" >"$out/log.txt"
  read -r wall peak_kb <"$out/time.txt"
  parsed=$(sed -n 's/^\[ *\([0-9.]*\)s\] parsed:.*/\1/p' "$out/log.txt")
  done_line=$(grep 'DONE' "$out/log.txt")
  done_at=$(echo "$done_line" | sed -n 's/^\[ *\([0-9.]*\)s\].*/\1/p')
  tris=$(echo "$done_line" | sed -n 's/.*uniqueTris=\([0-9]*\).*/\1/p')
  calls=$(echo "$done_line" | sed -n 's/.*drawCalls=\([0-9]*\).*/\1/p')
  glb=$(stat -c %s "$out/grid.glb")
  awk -v f="$faces" -v w="$wall" -v p="$peak_kb" -v a="$parsed" -v d="$done_at" -v t="$tris" -v c="$calls" -v g="$glb" 'BEGIN {
    printf "grid %7d faces: %8d triangles, wall %.2f s (parse %.1f s, convert+write %.1f s, %.2f M tris/s), peak %.0f MB, GLB %.1f MB, peak/GLB %.1f, draw calls %d\n",
      f, t, w, a, d - a, t / (d - a > 0 ? d - a : 0.1) / 1e6, p / 1024, g / 1e6, p * 1024 / g, c }'
done
