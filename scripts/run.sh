#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
if [ -x build/release/ranging-ui/ranging-ui ]; then
  exec build/release/ranging-ui/ranging-ui "$@"
fi
echo "Built; the window program is not part of this build yet."
