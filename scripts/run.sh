#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it. Without a
# display it runs on a virtual one, saves a screenshot and keeps running
# until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tolvex
program=build/linux/src/app/tolvex

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

. tests/tools/xvfb.sh
start_xvfb
trap 'kill "${program_pid:-}" 2>/dev/null || true; stop_xvfb' EXIT INT TERM
echo "No display found: started Xvfb on $DISPLAY"
"$program" &
program_pid=$!
# The window's caption is "数据库设定".
if window=$(timeout 20 xdotool search --sync --onlyvisible --name '数据库设定' 2>/dev/null | head -n 1); then
  sleep 1
  screenshot="$PWD/build/screenshot.png"
  import -window root "$screenshot"
  echo "Screenshot of the window: $screenshot"
  echo "Connect a VNC viewer or run 'DISPLAY=$DISPLAY xdotool ...' to use it; Ctrl+C ends it."
fi
wait "$program_pid"
