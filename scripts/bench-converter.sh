#!/usr/bin/env bash
# Benchmark of the converter core on large generated models (not a test): wall time, peak
# memory, output size and draw calls. Each case runs in its own process so peak memory is its
# own. Scale 1, 2 and 4 of the same case show whether the cost is linear.
#   bash scripts/bench-converter.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/bin/ductrel_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target ductrel_bench >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for case in terrain parts placements; do
  for scale in 1 2 4; do
    "$build/bin/ductrel_bench" "$case" "$scale" "$out"
  done
done
