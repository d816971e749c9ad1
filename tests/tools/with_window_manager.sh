#!/usr/bin/env bash
# Runs COMMAND on a virtual display of its own framed by a small real window
# manager (jwm), which honours the size hints, the Motif hints and the EWMH
# actions a window asks for. The manager's settings, its title font among
# them (those of its Debian default: Sans, 12 points, bold), live in a
# temporary folder; display, manager and folder go when COMMAND ends.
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
cat >"$folder/jwmrc" <<'JWMRC'
<?xml version="1.0"?>
<JWM>
  <WindowStyle decorations="motif">
    <Font>Sans-12:bold</Font>
    <Width>4</Width>
    <Corner>0</Corner>
    <Active><Foreground>#FFFFFF</Foreground><Background>#0077CC</Background></Active>
  </WindowStyle>
  <FocusModel>click</FocusModel>
</JWM>
JWMRC
HOME=$folder XDG_CONFIG_HOME=$folder jwm -f "$folder/jwmrc" >"$folder/jwm.log" 2>&1 &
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
