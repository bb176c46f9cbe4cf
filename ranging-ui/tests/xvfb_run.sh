#!/usr/bin/env bash
# Runs one program inside a virtual X server and returns its exit status.
# RANGING_UI_PRELOAD, when set, is preloaded into that program only.
# Usage: xvfb_run.sh <program> [args...]
set -euo pipefail
if [ -n "${RANGING_UI_PRELOAD:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x800x24' env LD_PRELOAD="$RANGING_UI_PRELOAD" "$@"
fi
exec xvfb-run -a -s '-screen 0 1280x800x24' "$@"
