#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a release tree, then
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# device-link tests and the C interface's concurrent creates under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  bash scripts/build.sh "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== release build and tests"
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DORVALET_SANITIZE=address,undefined -DORVALET_BUILD_BENCHMARKS=OFF

echo "== ThreadSanitizer build, the device-link tests and the concurrent creates of the C interface"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALET_SANITIZE=thread -DORVALET_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/tsan --target transport_tests rproc_create_test
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 -L 'transport|rproc_create'

echo "== libFuzzer targets, 20 s each"
bash scripts/fuzz.sh 20
