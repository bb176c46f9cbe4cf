#!/usr/bin/env bash
# Configures and builds one tree from its preset in CMakePresets.json (release,
# asan, tsan, fuzz), in build/<preset>:
#
#   build.sh <preset> [extra cmake args...]
#
# The preset may also be named by its folder (build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1#build/}; shift
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset"
