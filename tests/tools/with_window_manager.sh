#!/usr/bin/env bash
# Runs COMMAND on a virtual display of its own framed by a small real window
# manager (jwm), which honours the size hints, the Motif hints and the EWMH
# actions a window asks for. Its settings are tests/tools/jwmrc (the title
# font of its Debian default: Sans, 12 points, bold), its home a temporary
# folder; display, manager and folder go when COMMAND ends.
# Usage: with_window_manager.sh COMMAND [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
folder=$(mktemp -d)
wm_pid=
finish() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  stop_xvfb
  rm -rf "$folder"
}
trap finish EXIT
start_xvfb
HOME=$folder XDG_CONFIG_HOME=$folder jwm -f "$here/jwmrc" >"$folder/jwm.log" 2>&1 &
wm_pid=$!
# Ready once it has claimed the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$folder/jwm.log" >&2; echo "jwm did not start" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "jwm did not claim the screen" >&2; exit 1; }
status=0
"$@" || status=$?
exit "$status"
