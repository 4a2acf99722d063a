#!/usr/bin/env bash
# Reader benchmark: writes models of N and 2N faces (FACES, default 500000) and of N and 2N
# placements (PLACEMENTS, default 200000) with skpforge, parses each in its own process and
# prints parse time and peak memory, then the two goals:
# time(2N) / time(N) <= 2.2, and peak RSS <= 4 x the inflated size of "model.dat".
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQW_BENCH=ON -DQW_TESTS=OFF >/dev/null
cmake --build "$build" --target reader_bench skpforge_cli

work="$build/bench"
mkdir -p "$work"

run() {
  # Best of three: the first run also pays for page-cache and allocator warm-up.
  local best="" line
  for _ in 1 2 3; do
    line=$("$build/bin/reader_bench" "$1")
    if [ -z "$best" ] || awk -v a="$(field parse_s "$line")" -v b="$(field parse_s "$best")" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  echo "$best"
}
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }

# One shape of model at N and 2N: "grid" (many faces in a few hundred definitions) or
# "placements" (one box placed many times).
bench() {
  local kind=$1 n1=$2 n2=$(( $2 * 2 ))
  "$build/bin/skpforge" "$kind" "$n1" "$work/${kind}_$n1.skp"
  "$build/bin/skpforge" "$kind" "$n2" "$work/${kind}_$n2.skp"
  local r1 r2
  r1=$(run "$work/${kind}_$n1.skp")
  r2=$(run "$work/${kind}_$n2.skp")
  echo "$kind N=$n1:  $r1"
  echo "$kind 2N=$n2: $r2"
  awk -v t1="$(field parse_s "$r1")" -v t2="$(field parse_s "$r2")" \
      -v p1="$(field peak_over_model_dat "$r1")" -v p2="$(field peak_over_model_dat "$r2")" -v k="$kind" 'BEGIN {
    ratio = t2 / t1
    printf "%s: time(2N)/time(N) = %.2f (goal <= 2.2): %s\n", k, ratio, (ratio <= 2.2 ? "met" : "MISSED")
    printf "%s: peak RSS / model.dat = %.2f at N, %.2f at 2N (goal <= 4): %s\n", k, p1, p2, (p1 <= 4 && p2 <= 4 ? "met" : "MISSED")
  }'
}

bench grid "${FACES:-500000}"
bench placements "${PLACEMENTS:-200000}"
