#!/usr/bin/env bash
# Builds the reader's libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs them
# for FUZZ_SECONDS in total (default 60), seeded with the fixture writer's files; FUZZ_WORKERS
# processes per target at once (default 1), FUZZ_BUILD_JOBS compilers (default: all cores).
# The corpus grows in build-fuzz/corpus between runs; crash reproducers land in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

secs="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"
workers="${FUZZ_WORKERS:-1}"
fork=()
[ "$workers" -gt 1 ] && fork=(-fork="$workers")
san="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQW_FUZZ=ON -DQW_TESTS=OFF -DQW_BENCH=OFF \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" >/dev/null
cmake --build build-fuzz -j "$jobs" --target skp_fuzz model_dat_fuzz skpforge_cli

bin=build-fuzz/bin
seeds=build-fuzz/seeds
rm -rf "$seeds"
# Seeds come from the fixture writer's catalogue; other readers add their fixtures there.
"$bin/skpforge" all "$seeds/skp"
"$bin/skpforge" model-dats "$seeds/model_dat"

mkdir -p build-fuzz/artifacts
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
half=$(( secs / 2 > 0 ? secs / 2 : 1 ))
for target in skp_fuzz model_dat_fuzz; do
  case $target in
    skp_fuzz) seed_dir="$seeds/skp" ;;
    model_dat_fuzz) seed_dir="$seeds/model_dat" ;;
  esac
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${half}s"
  # -timeout flags a hang, -rss_limit_mb a runaway allocation; both count as faults.
  log="build-fuzz/$target.log"
  if ! "$bin/$target" "${fork[@]}" "$corpus" "$seed_dir" \
      -dict=converter/reader/fuzz/skp.dict -max_total_time="$half" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target found a fault (reproducer in build-fuzz/artifacts)"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$log" || true
done
echo "fuzz: no faults"
