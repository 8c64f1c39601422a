#!/usr/bin/env bash
# Starts the simulated ZT48 module on a pseudo-terminal linked as COM1
# (9600 bit/s, station 1) in a temporary port folder, then the console on
# that folder. When the console ends, the simulator stops and the folder goes.
#
#   scripts/run-with-sim.sh BUILD_DIR
set -euo pipefail

build=${1:-}
if [ -z "$build" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "thermodesk needs a display (X11 or Wayland): neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Run it from a desktop session, or for a headless check: xvfb-run make run" >&2
  exit 1
fi

sim="$build/tests/sim/zt48-sim"
console="$build/console/thermodesk"
for f in "$sim" "$console"; do
  if [ ! -x "$f" ]; then
    echo "$f is missing: build first (make build)" >&2
    exit 1
  fi
done

ports=$(mktemp -d "${TMPDIR:-/tmp}/thermodesk-ports.XXXXXX")
sim_pid=
console_pid=
cleanup() {
  if [ -n "$console_pid" ] && kill -0 "$console_pid" 2>/dev/null; then
    kill -TERM "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$ports"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$sim" --port-dir "$ports" --com 1 --baud 9600 --station 1 &
sim_pid=$!

# The simulator links COM1 once its pty is ready.
for _ in $(seq 50); do
  [ -e "$ports/COM1" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "the simulated module did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$ports/COM1" ]; then
  echo "the simulated module did not link COM1 in time" >&2
  exit 1
fi

echo "simulated ZT48 on COM1 (9600 bit/s, station 1); opening the console"
echo "first run: the window starts at 300 bit/s; choose 9600 in the rate list and press 打开"
# In the background, so that a signal to this script ends both at once.
THERMODESK_PORTS="$ports" "$console" &
console_pid=$!
rc=0
wait "$console_pid" || rc=$?
console_pid=
exit "$rc"
