#!/usr/bin/env bash
# Runs the given test program's functions on a virtual X display of its own
# with an accessibility bus, the way a desktop with a screen reader runs the
# program: Qt's AT-SPI bridge is then active, and the events a text box sends
# reach the test's handler. Leaves no process behind.
#
#   at_spi_test.sh path/to/text_box_test [TEST_FUNCTION...]
set -euo pipefail

if [ -z "${SCRIVANE_AT_SPI_SESSION:-}" ]; then
  # A session bus of its own, which ends with the test.
  exec env SCRIVANE_AT_SPI_SESSION=1 dbus-run-session -- "$0" "$@"
fi

program="$1"
shift
workdir="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$workdir"
}
trap cleanup EXIT

mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" \
  >"$workdir/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 number <"$workdir/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/bus.log" 2>&1 &
pids+=($!)

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$@"
