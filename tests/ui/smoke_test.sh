#!/usr/bin/env bash
# Starts the real program on a virtual X display of its own, waits until its
# window "Scrivane" is on the screen, then ends the program and the display.
# Gives up after 25 seconds; leaves no process behind.
#
#   smoke_test.sh path/to/scrivane
set -euo pipefail

program="$1"
deadline=$((SECONDS + 25))
workdir="$(mktemp -d)"
xvfb_pid=""
program_pid=""

stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$program_pid"
  stop "$xvfb_pid"
  rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
  echo "smoke test: $*" >&2
  for log in "$workdir"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
  done
  exit 1
}

# Xvfb picks a free display and writes its number to fd 3 once it accepts
# connections.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" \
  >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 number <"$workdir/display" || fail "Xvfb did not start"
export DISPLAY=":$number"

QT_QPA_PLATFORM=xcb "$program" >"$workdir/scrivane.log" 2>&1 &
program_pid=$!

# xwininfo lists each window as: 0x200008 "Scrivane": ("scrivane" "Scrivane") ...
until xwininfo -root -tree 2>/dev/null | grep -q '"Scrivane": ('; do
  kill -0 "$program_pid" 2>/dev/null || fail "scrivane ended before its window appeared"
  [ "$SECONDS" -lt "$deadline" ] || fail "no window \"Scrivane\" within 25 seconds"
  sleep 0.2
done

kill -0 "$program_pid" 2>/dev/null || fail "scrivane ended right after showing its window"
echo "smoke test: the window \"Scrivane\" appeared on display $DISPLAY"
