#!/usr/bin/env bash
# Reader benchmark: writes grid models of FACES and 2*FACES faces with skpforge, parses each
# in its own process and prints parse time and peak memory, then the two goals:
# time(2N) / time(N) <= 2.2, and peak RSS <= 4 x the inflated size of "model.dat".
set -euo pipefail
cd "$(dirname "$0")/.."

faces="${FACES:-500000}"
build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQW_BENCH=ON -DQW_TESTS=OFF >/dev/null
cmake --build "$build" --target reader_bench skpforge_cli

work="$build/bench"
mkdir -p "$work"
n1=$faces
n2=$(( faces * 2 ))
"$build/bin/skpforge" grid "$n1" "$work/grid_$n1.skp"
"$build/bin/skpforge" grid "$n2" "$work/grid_$n2.skp"

run() {
  # Best of three: the first run also pays for page-cache and allocator warm-up.
  local best="" line t
  for _ in 1 2 3; do
    line=$("$build/bin/reader_bench" "$1")
    t=$(sed -E 's/.*parse_s=([0-9.]+).*/\1/' <<<"$line")
    if [ -z "$best" ] || awk -v a="$t" -v b="$(sed -E 's/.*parse_s=([0-9.]+).*/\1/' <<<"$best")" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  echo "$best"
}
r1=$(run "$work/grid_$n1.skp")
r2=$(run "$work/grid_$n2.skp")
echo "N:  $r1"
echo "2N: $r2"
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
t1=$(field parse_s "$r1"); t2=$(field parse_s "$r2")
awk -v t1="$t1" -v t2="$t2" -v p1="$(field peak_over_model_dat "$r1")" -v p2="$(field peak_over_model_dat "$r2")" 'BEGIN {
  ratio = t2 / t1
  printf "time(2N)/time(N) = %.2f (goal <= 2.2): %s\n", ratio, (ratio <= 2.2 ? "met" : "MISSED")
  printf "peak RSS / model.dat = %.2f at N, %.2f at 2N (goal <= 4): %s\n", p1, p2, (p1 <= 4 && p2 <= 4 ? "met" : "MISSED")
}'
