#!/usr/bin/env bash
# Drives the real program in a virtual X server as a user would: loads a
# synthetic recording with "Load binary", takes a screenshot, switches to the
# CIR image from the keyboard, clicks and pins on the distance plot and leaves
# it at once, stores the distances with "Store CSV", checks the CSV file; uses
# each file button a second time, typing over the name its dialog starts
# with; then at the minimum size of 800 x 600 takes a screenshot, opens two
# dialogs and closes both with Escape; closes the window and checks the exit
# status.
# Usage: xvfb_user_session.sh <program> <make-synthetic-recording> <output dir> <x11_close_window tool>
# RANGING_UI_PRELOAD, when set, is preloaded into the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
make_recording=$2
out=$3
close_tool=$4
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/session_*.txt "$out"/session_*.png "$out"/session*.csv "$out"/session_*.bin

"$make_recording" --output "$out/session.bin" --duration 10 >/dev/null
"$make_recording" --output "$out/session_short.bin" --duration 2 >/dev/null

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -u
program=$1
out=$2
close_tool=$3
. "$4"
start_program "$program" "$out/session_stderr.txt"
# A sanitizer build takes a while for its first frames.
sleep 3
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# Where the buttons of the first control row lie (window coordinates), the
# same in the default layout and at 800 x 600.
load_binary="696 26"
store_csv="510 26"
store_binary="600 26"

# Pauses are generous: a sanitizer build on a busy machine draws slowly, and
# keys typed before the dialog's path field has the focus are lost.
press() {
  xdotool mousemove --window "$wid" $1
  sleep 0.5
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
}
# Held for a while: the window sees key states once per frame, so a press
# and release within one slow frame would go unnoticed.
key() {
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
  sleep 0.5
}
# A dialog shows its active title bar (41, 74, 122) in the area given (in the
# default layout, near the window's middle).
probe_area=700x140+180+180
dialog_open() {
  import -window root "$out/session_probe.png"
  convert "$out/session_probe.png" -crop "$probe_area" +repage -format %c histogram:info:- \
    | grep -qi '#294A7A'
}
# Waits up to five seconds for a dialog to show.
await_dialog() {
  for _ in $(seq 1 10); do
    if dialog_open; then sleep 1; return 0; fi
    sleep 0.5
  done
  return 1
}
# Clicks a file button until its dialog shows (a click that a slow frame
# misses opens nothing, so clicking again is safe).
click() {
  for _ in 1 2 3; do
    press "$1"
    await_dialog && return 0
  done
  echo "no dialog after clicking at $1" | tee -a "$out/session_missed.txt"
}
# From the keyboard: Tab on from the control last used, Space presses it.
tab_and_press() {
  key Tab
  key space
  await_dialog || echo "no dialog after Tab and Space" | tee -a "$out/session_missed.txt"
}
# Waits up to fifteen seconds for a file to hold $2 lines.
await_lines() {
  for _ in $(seq 1 150); do
    [ -f "$1" ] && [ "$(wc -l <"$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# Away from every control and plot, so that nothing shows as hovered.
rest_pointer() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 1
}
# The dialog's path field has the keyboard focus once the dialog is open;
# nothing typed confirms the file the dialog starts at.
choose() {
  [ -z "$1" ] || xdotool type --delay 20 "$1"
  sleep 0.5
  # Held for a while: the window sees key states once per frame, so a press
  # and release within one slow frame would go unnoticed.
  xdotool keydown Return
  sleep 0.3
  xdotool keyup Return
  sleep 4
}

# The status line's colour on screen: light red (255, 128, 128) for a selected
# measurement, light green (144, 238, 144) for the newest.
status_colour() {
  import -window root "$out/session_status_probe.png"
  local colours
  colours=$(convert "$out/session_status_probe.png" -crop 400x50+0+700 +repage -format %c histogram:info:-)
  if grep -qi '#FF8080' <<<"$colours"; then echo red
  elif grep -qi '#90EE90' <<<"$colours"; then echo green
  else echo none; fi
}

click "$load_binary"
choose "$out/session.bin"
# Away from the distance plot, so that no measurement is hovered.
xdotool mousemove --window "$wid" 600 400
# The status line turns light green once a distance shows.
for _ in $(seq 1 30); do
  [ "$(status_colour)" = green ] && { echo green >"$out/session_distance.txt"; break; }
  sleep 1
done
import -window root "$out/session_screenshot.png"
# The time-varying CIR image in place of the CIR line, from the keyboard:
# the focus rests on "Load binary" after its click, and the CIR view button
# comes next.
key Tab
key space
sleep 2
xdotool mousemove --window "$wid" 600 400
sleep 1
import -window root "$out/session_sar_screenshot.png"

# A short click on the distance plot, then away at once: the window must
# settle on the newest distance. The pauses between the events vary, so that
# they fall on different frames.
distance_plot="250 400"
for pause in 0 0.01 0.02 0.03 0.05; do
  xdotool mousemove --window "$wid" $distance_plot
  sleep 0.7
  xdotool mousedown 1 sleep $pause mouseup 1 sleep $pause mousemove --window "$wid" 600 400
  sleep 1.5
  status_colour >>"$out/session_leave.txt"
done
# Pinned with a secondary click, the selection stays after leaving; a second
# one unpins it. The click must end on the plot to count.
for _ in 1 2; do
  xdotool mousemove --window "$wid" $distance_plot
  sleep 0.7
  xdotool mousedown 3 sleep 0.02 mouseup 3 sleep 0.2 mousemove --window "$wid" 600 400
  sleep 1.5
  status_colour >>"$out/session_pin.txt"
done

click "$store_csv"
choose "$out/session.csv"
for _ in $(seq 1 150); do
  [ -s "$out/session.csv" ] && break
  sleep 0.1
done
# What the window showed if the file did not come.
[ -s "$out/session.csv" ] || import -window root "$out/session_failure.png"

# Each file button a second time: its dialog starts at the file chosen
# with it, the name in the path field, and what is typed replaces the name.
# "Store CSV" with a full path.
click "$store_csv"
choose "$out/session_again.csv"
await_lines "$out/session_again.csv" 601 && echo 600 >"$out/session_again_rows.txt"
# "Store binary" first with a full path, then with a name alone, which
# lands in the folder of the first.
click "$store_binary"
choose "$out/session_stored.bin"
click "$store_binary"
choose session_again.bin
# "Load binary" from the keyboard (the focus rests on "Store binary" after
# its click) with the name of the shorter recording, then "Store CSV" a
# third time with Return alone: its file again, now with the shorter one.
tab_and_press
choose session_short.bin
click "$store_csv"
choose ""
await_lines "$out/session_again.csv" 121 || import -window root "$out/session_again_failure.png"

# The minimum size: every control shows. Two dialogs open over the plots
# (each centred, the later 24 points lower and further right), and Escape
# closes one after the other.
xdotool windowsize "$wid" 800 600
sleep 2
rest_pointer 700 590
import -window root -crop 800x600+0+0 +repage "$out/session_800x600.png"
probe_area=400x14+200+136
click "$store_csv"
probe_area=400x14+224+160
click "$store_binary"
rest_pointer 700 590
import -window root -crop 800x600+0+0 +repage "$out/session_800x600_dialogs.png"
key Escape
sleep 1
key Escape
sleep 1
rest_pointer 700 590
import -window root -crop 800x600+0+0 +repage "$out/session_800x600_closed.png"

close_program "$close_tool" "$out/session_status.txt"
INNER

xvfb-run -a -s '-screen 0 1280x800x24' bash "$inner" "$program" "$out" "$close_tool" "$here/xvfb_window.sh"

fail() { echo "FAIL: $*"; cat "$out/session_stderr.txt" 2>/dev/null || true; exit 1; }
[ -f "$out/session_status.txt" ] || fail "the program's run did not finish"
[ -s "$out/session_screenshot.png" ] || fail "no screenshot"
[ -s "$out/session_sar_screenshot.png" ] || fail "no screenshot of the CIR image view"
[ -f "$out/session_missed.txt" ] && fail "$(cat "$out/session_missed.txt")"
# How many pixels of two screenshots (of one area, when given) differ beyond
# a small tolerance.
differ() {
  convert "$1" ${3:+-crop "$3" +repage} "$out/session_a.png"
  convert "$2" ${3:+-crop "$3" +repage} "$out/session_b.png"
  # compare's status tells whether they differ; the count is what matters.
  { compare -metric AE -fuzz 5% "$out/session_a.png" "$out/session_b.png" null: 2>&1 || true; } \
    | awk '{ printf "%d", $1 }'
  rm -f "$out/session_a.png" "$out/session_b.png"
}
# The right column shows the CIR image instead of the CIR line.
switched=$(differ "$out/session_screenshot.png" "$out/session_sar_screenshot.png" 490x580+520+90)
[ "$switched" -gt 5000 ] || fail "Tab and Space did not switch the CIR view ($switched pixels changed)"
for shot in 800x600 800x600_dialogs 800x600_closed; do
  [ -s "$out/session_$shot.png" ] || fail "no screenshot session_$shot.png"
done
shown=$(differ "$out/session_800x600.png" "$out/session_800x600_dialogs.png")
[ "$shown" -gt 20000 ] || fail "the two dialogs did not show ($shown pixels changed)"
left=$(differ "$out/session_800x600.png" "$out/session_800x600_closed.png")
[ "$left" -lt 2000 ] || fail "a dialog stayed open after two Escapes ($left pixels changed)"
[ -f "$out/session_distance.txt" ] || fail "no distance in the status line after Load binary"
leave=$(tr '\n' ' ' 2>/dev/null <"$out/session_leave.txt" || true)
[ "$leave" = "green green green green green " ] || fail "status line after clicking the plot and leaving it: $leave"
pin=$(tr '\n' ' ' 2>/dev/null <"$out/session_pin.txt" || true)
[ "$pin" = "red green " ] || fail "status line after pinning and unpinning: $pin"
[ -f "$out/session.csv" ] || fail "no CSV file after Load binary and Store CSV"
header=$(head -n1 "$out/session.csv")
[ "$header" = "timestamp_s,vesk_distance_m" ] || fail "CSV header is '$header'"
rows=$(($(wc -l <"$out/session.csv") - 1))
[ "$rows" = 600 ] || fail "CSV holds $rows rows, expected the recording's 600"
grep -Eq '^[0-9.e-]+,[0-9.e-]+$' <(sed -n 2p "$out/session.csv") || fail "CSV row: $(sed -n 2p "$out/session.csv")"
[ -f "$out/session_again_rows.txt" ] || fail "Store CSV used a second time with a full path stored no 600 rows there"
[ -f "$out/session_stored.bin" ] || fail "no binary file after Store binary with a full path"
cmp -s "$out/session_stored.bin" "$out/session_again.bin" ||
  fail "Store binary used a second time with a name alone stored no copy in the first one's folder"
again_rows=$(($(wc -l <"$out/session_again.csv") - 1))
[ "$again_rows" = 120 ] ||
  fail "after Load binary with a name alone and Store CSV with Return alone the CSV holds $again_rows rows, expected 120"
status=$(cat "$out/session_status.txt")
[ "$status" = 0 ] || fail "exit status $status after closing the window, expected 0"
echo "PASS ($rows rows)"
