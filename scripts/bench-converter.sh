#!/usr/bin/env bash
# Benchmark of the converter (not a test): wall time, peak memory, output size and draw calls.
#   1. The conversion core in process on models built in memory (ductrel_bench): one definition
#      of 1,000,000 triangles, 1000 definitions of 1000 triangles, and 100,000 placements of 200
#      definitions; scale 1, 2 and 4 of each show whether the cost is linear. "peak" is the whole
#      process, "converter" what the conversion added to the model already in memory.
#   2. The ductrel program end to end (parse included, --batch-threshold 2) on .skp files written
#      by skpforge: 1000 parts of 504 quads (1,008,000 triangles), 2000 such parts, and one box
#      placed 100,000 times; each run beside the raw I/O baseline (ductrel_io_baseline: read the
#      file, inflate "model.dat", write the GLB's size), RUNS times (default 5) in turn, so both
#      see the same machine load. Printed: best and spread (best..worst) of the wall times,
#      triangles per second and time over the baseline at the best, peak memory over the GLB,
#      and the time of twice the model over the model.
#   bash scripts/bench-converter.sh [build-folder]
#   DUCTREL=<path> runs another ductrel build end to end instead;
#   BEFORE=<path> runs another build (figures before a change) in the same rounds as this one,
#   baseline, before and after in turn, so that all three see the same machine load;
#   SKIP_CORE=1 leaves out part 1.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/bin/ductrel_bench" ] || [ ! -x "$build/bin/ductrel" ] || [ ! -x "$build/bin/skpforge" ] ||
   [ ! -x "$build/bin/ductrel_io_baseline" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target ductrel_bench ductrel skpforge_cli ductrel_io_baseline >/dev/null
fi
ductrel="${DUCTREL:-$build/bin/ductrel}"
runs="${RUNS:-5}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [ -z "${SKIP_CORE:-}" ]; then
  echo "== conversion core, in process"
  for case in terrain parts placements; do
    for scale in 1 2 4; do
      "$build/bin/ductrel_bench" "$case" "$scale" "$out"
    done
  done
fi

echo "== ductrel end to end on skpforge files ($runs runs each, load average $(cut -d' ' -f1-3 /proc/loadavg))"
# One timed run: wall seconds (nanosecond clock) and peak memory in kB.
timed() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$out/mem.txt" "$@" >"$out/log.txt" 2>&1
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(cat "$out/mem.txt")"
}
declare -A best_of times peak
sides=(after); [ -n "${BEFORE:-}" ] && sides=(before after)
for model in parts-1000 parts-2000 placements-100000; do
  case $model in
    parts-1000) "$build/bin/skpforge" parts 1000 504 "$out/model.skp" ;;
    parts-2000) "$build/bin/skpforge" parts 2000 504 "$out/model.skp" ;;
    placements-100000) "$build/bin/skpforge" placements 100000 "$out/model.skp" ;;
  esac
  "$ductrel" "$out/model.skp" "$out/model.glb" --batch-threshold 2 --quiet
  glb=$(stat -c %s "$out/model.glb")
  tris=$("$ductrel" "$out/model.skp" "$out/model.glb" --batch-threshold 2 | sed -n 's/.*uniqueTris=\([0-9]*\).*/\1/p')
  base=()
  for _ in $(seq "$runs"); do
    read -r us kb < <(timed "$build/bin/ductrel_io_baseline" "$out/model.skp" "$out/base.bin" "$glb")
    base+=("$us")
    for side in "${sides[@]}"; do
      exe=$ductrel; [ "$side" = before ] && exe=$BEFORE
      read -r us kb < <(timed "$exe" "$out/model.skp" "$out/model.glb" --batch-threshold 2 --quiet)
      times[$side]+=" $us"
      [ "$kb" -lt "${peak[$side]:-999999999}" ] && peak[$side]=$kb
    done
  done
  bbest=$(printf '%s\n' "${base[@]}" | sort -n | head -1); bworst=$(printf '%s\n' "${base[@]}" | sort -n | tail -1)
  for side in "${sides[@]}"; do
    cbest=$(printf '%s\n' ${times[$side]} | sort -n | head -1); cworst=$(printf '%s\n' ${times[$side]} | sort -n | tail -1)
    best_of[$side-$model]=$cbest
    label=$model; [ -n "${BEFORE:-}" ] && label="$model $side"
    awk -v m="$label" -v t="$tris" -v cb="$cbest" -v cw="$cworst" -v bb="$bbest" -v bw="$bworst" -v p="${peak[$side]}" -v g="$glb" 'BEGIN {
      printf "%-25s %8d triangles: ductrel %.3f s (..%.3f), %.2f M tris/s; baseline %.3f s (..%.3f); ductrel/baseline %.2f; peak %.0f MB, GLB %.1f MB, peak/GLB %.2f\n",
        m, t, cb / 1e6, cw / 1e6, t / cb, bb / 1e6, bw / 1e6, cb / bb, p / 1024, g / 1e6, p * 1024 / g }'
  done
  unset times peak; declare -A times peak
done
for side in "${sides[@]}"; do
  awk -v s="$side" -v a="${best_of[$side-parts-1000]}" -v b="${best_of[$side-parts-2000]}" 'BEGIN { printf "time of 2000 parts over 1000 parts (%s): %.2f\n", s, b / a }'
done
