#!/usr/bin/env bash
# Starts the real program in a virtual X server: checks the window's title and
# minimum size, takes a screenshot, closes the window and checks the exit
# status; then checks that without a display it stops with 101 and a message.
# Usage: xvfb_smoke.sh <program> <output dir> <x11_close_window tool>
# RANGING_UI_PRELOAD, when set, is preloaded into the windowed run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
out=$2
close_tool=$3
mkdir -p "$out"

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -u
program=$1
out=$2
close_tool=$3
. "$4"
start_program "$program" "$out/stderr.txt"
# The size hints may land a moment after the window is mapped on a busy machine.
for _ in $(seq 1 100); do
  xprop -id "$wid" WM_NAME WM_NORMAL_HINTS >"$out/xprop.txt"
  grep -q 'program specified minimum size' "$out/xprop.txt" && break
  sleep 0.1
done
sleep 1.5
import -window root "$out/screenshot.png"
close_program "$close_tool" "$out/status.txt"
INNER

rm -f "$out/status.txt" "$out/xprop.txt" "$out/screenshot.png"
xvfb-run -a -s '-screen 0 1280x800x24' bash "$inner" "$program" "$out" "$close_tool" "$here/xvfb_window.sh"

fail() { echo "FAIL: $*"; exit 1; }
[ -f "$out/status.txt" ] || fail "the program's run did not finish"
cat "$out/xprop.txt"
grep -q 'WM_NAME(.*) = "Orvalet Ranging Demo"' "$out/xprop.txt" || fail "window title"
grep -q 'program specified minimum size: 800 by 600' "$out/xprop.txt" || fail "minimum size hint"
[ -s "$out/screenshot.png" ] || fail "no screenshot"
status=$(cat "$out/status.txt")
[ "$status" = 0 ] || { cat "$out/stderr.txt"; fail "exit status $status after closing the window, expected 0"; }

# No display: the GUI shell cannot start.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$out/nodisplay_stdout.txt" 2>"$out/nodisplay_stderr.txt"
status=$?
set -e
[ "$status" = 101 ] || fail "exit status $status without a display, expected 101"
grep -q . "$out/nodisplay_stderr.txt" || fail "no message on standard error without a display"
cat "$out/nodisplay_stderr.txt"
echo "PASS"
