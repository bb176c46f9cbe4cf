#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a release tree, then
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# device-link tests and the C interface's concurrent creates under
# ThreadSanitizer. Every tree is built with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  bash scripts/build.sh "$1"
  ctest --preset "$1" -j "$jobs"
}

echo "== release build and tests"
run_suite release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
run_suite asan

echo "== ThreadSanitizer build, the device-link tests and the concurrent creates of the C interface"
run_suite tsan

echo "== libFuzzer targets, 20 s each"
bash scripts/fuzz.sh 20
