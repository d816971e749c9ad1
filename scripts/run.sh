#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it. Without a
# display it runs on a virtual one served over VNC (scripts/headless.sh), a
# small desktop with a window manager, a runtime folder and a session bus of
# its own: it saves a screenshot, prints how to connect, and runs until
# Ctrl+C, which ends all of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tolvex
program=build/linux/src/app/tolvex

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
echo "No display found: starting the window on a virtual display served over VNC."
exec scripts/headless.sh "$program" "$PWD/build/screenshot.png"
