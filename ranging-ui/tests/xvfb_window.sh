# Sourced inside the virtual X server by the scripts that drive the program.
# start_program <program> <stderr file>: starts the program (preloading
# RANGING_UI_PRELOAD when set) and waits for its window; sets pid and wid.
# close_program <close tool> <status file>: closes that window, waits for the
# program to end and writes its exit status.

# A program that comes before the server answers cannot open the display, so
# the server is asked first (up to 10 s).
wait_for_display() {
  for _ in $(seq 1 100); do
    xprop -root -len 0 >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "FAIL: the X server on $DISPLAY did not answer within 10 s"
  exit 1
}

start_program() {
  wait_for_display
  if [ -n "${RANGING_UI_PRELOAD:-}" ]; then
    LD_PRELOAD="$RANGING_UI_PRELOAD" "$1" 2>"$2" &
  else
    "$1" 2>"$2" &
  fi
  pid=$!
  wid=""
  # Up to 30 s: a loaded machine of two cores has taken over 10 s.
  for _ in $(seq 1 300); do
    wid=$(xdotool search --name '^Orvalet Ranging Demo$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL: no window titled 'Orvalet Ranging Demo' after 30 s"
      kill "$pid" 2>/dev/null
    else
      echo "FAIL: the program ended before its window appeared"
    fi
    local status=0
    wait "$pid" || status=$?
    echo "exit status $status; its standard error:"
    cat "$2"
    exit 1
  fi
}

close_program() {
  "$1" "$wid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after its window was closed"
    kill "$pid"; wait "$pid"; exit 1
  fi
  local status=0
  wait "$pid" || status=$?
  echo "$status" >"$2"
}
