#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

# The C++ unit tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan: memory faults and undefined behaviour in code the fuzz targets do not reach. Any
# report ends its program with an error (no recovery), so it fails the run.
asan_start=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON -DQW_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target unit_tests
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir build-asan -L '^unit$' --output-on-failure -j "$jobs" --timeout 900
echo "sanitizer unit tests: $(( SECONDS - asan_start )) s"

# Fuzz targets: a short run each on the fixture writer's seeds (longer runs: scripts/fuzz.sh).
if [ -x scripts/fuzz.sh ]; then
  FUZZ_SECONDS="${FUZZ_SECONDS:-60}" bash scripts/fuzz.sh
fi
echo "all tests passed"
