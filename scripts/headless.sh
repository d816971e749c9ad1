#!/usr/bin/env bash
# Runs the utility on a virtual display for a machine without one, and lets
# a person use it over VNC: the display is served on 127.0.0.1 only, behind a
# password made for this session alone (the window shows a database
# password). The display is a small desktop of its own: a window manager
# (jwm) gives the window and its message boxes frames and title bars,
# and the program gets a private runtime folder (XDG_RUNTIME_DIR, mode 0700)
# and a session bus of its own. Saves a screenshot, prints how to connect,
# and runs until the program ends or Ctrl+C; either way the program, the
# window manager, the bus, the VNC server and the display end with it, and
# the runtime folder is removed.
#
#   scripts/headless.sh PROGRAM [SCREENSHOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
screenshot=${2:-$PWD/screenshot.png}
. "$here/../tests/tools/xvfb.sh"

# 0700, this user's alone: the VNC password file and the runtime folder.
session=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-headless.XXXXXX")
runtime=$session/runtime
mkdir -m 0700 "$runtime"
bus_pid=
wm_pid=
program_pid=
vnc_pid=
cleanup() {
  trap - EXIT INT TERM HUP
  local pid
  for pid in $vnc_pid $program_pid $wm_pid $bus_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $vnc_pid $program_pid $wm_pid $bus_pid; do wait "$pid" 2>/dev/null || true; done
  stop_xvfb
  rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Without these Qt warns about a missing runtime folder, and the bus library
# would autolaunch a session bus that outlives the session.
export XDG_RUNTIME_DIR=$runtime
export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>"$session/bus.log" &
bus_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/bus" ] && break
  kill -0 "$bus_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$runtime/bus" ]; then
  echo "The session bus did not start:" >&2
  cat "$session/bus.log" >&2
  exit 1
fi

start_xvfb
# Its log goes to a cache in the session folder, not the user's.
# jwm, which honours the window's hints: no resizing, minimise and maximise.
# Its settings are the tests' own; its home is the session folder.
HOME=$session XDG_CONFIG_HOME=$session jwm -f "$here/../tests/tools/jwmrc" >"$session/wm.log" 2>&1 &
wm_pid=$!
# A window manager announces itself on the root window; a window mapped
# before that would get no frame.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "The window manager did not start:" >&2
  cat "$session/wm.log" >&2
  exit 1
fi
# A plain desktop colour instead of black. ImageMagick's display sets the
# root window's background and ends, with status 1 even when it has.
display -window root -size 8x8 'xc:#3b6e8f' 2>/dev/null || true

"$program" &
program_pid=$!
window=$(window_of "$program_pid")
if [ -z "$window" ]; then
  echo "The program showed no window within 20 s." >&2
  exit 1
fi
sleep 1
import -window root "$screenshot"

# VNC authentication reads 8 characters: 6 random bytes in base64 fill them.
password=$(head -c 6 /dev/urandom | base64)
printf '%s\n' "$password" >"$session/password"
# The password goes by a file that x11vnc removes once read, never by the
# command line, which every user can see. 127.0.0.1 alone: -localhost would
# look "localhost" up (::1 too on some machines), and the VNC library opens an
# IPv6 socket of its own unless its port is -1.
x11vnc -display "$DISPLAY" -listen 127.0.0.1 -allow 127.0.0.1 -noipv6 -rfbportv6 -1 -nolookup \
  -autoport 5900 -forever -shared \
  -passwdfile "rm:$session/password" -o "$session/x11vnc.log" >"$session/x11vnc.out" 2>&1 &
vnc_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT=//p' "$session/x11vnc.out")
  [ -n "$port" ] && break
  kill -0 "$vnc_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The VNC server did not start:" >&2
  cat "$session/x11vnc.log" >&2 2>/dev/null || true
  exit 1
fi

host=$(hostname 2>/dev/null || cat /proc/sys/kernel/hostname)
cat <<TEXT
The window runs on the virtual display $DISPLAY, framed by the window manager jwm.
Screenshot: $screenshot

Use it over VNC (listening on 127.0.0.1:$port only):
  password (for this session only): $password
  This machine has no screen, so the viewer runs on the computer in front of you:
  1. there, forward a port:  ssh -N -L 5901:127.0.0.1:$port ${USER:-$(id -un)}@$host
  2. there, open a viewer:   vncviewer 127.0.0.1::5901
     (TigerVNC's viewer; on Debian or Ubuntu: sudo apt install tigervnc-viewer.
     Any other VNC viewer works too: server 127.0.0.1, port 5901.)
Ctrl+C ends the program, the window manager, the session bus, the VNC server
and the display.
TEXT

# Whichever ends first, the program or the server, ends the session.
wait -n "$program_pid" "$vnc_pid" || true
