#!/usr/bin/env bash
# Runs the utility on a virtual display for a machine without one, and lets
# a person use it over VNC: the display is served on 127.0.0.1 only, behind a
# password made for this session alone (the window shows a database
# password). Saves a screenshot, prints how to connect, and runs until the
# program ends or Ctrl+C; either way the program, the VNC server and the
# display end with it.
#
#   scripts/headless.sh PROGRAM [SCREENSHOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
screenshot=${2:-$PWD/screenshot.png}
. "$here/../tests/tools/xvfb.sh"

secrets=$(mktemp -d) # 0700: the password file is this user's alone
program_pid=
vnc_pid=
cleanup() {
  trap - EXIT INT TERM HUP
  for pid in $vnc_pid $program_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $vnc_pid $program_pid; do wait "$pid" 2>/dev/null || true; done
  stop_xvfb
  rm -rf "$secrets"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

start_xvfb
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
printf '%s\n' "$password" >"$secrets/password"
# The password goes by a file that x11vnc removes once read, never by the
# command line, which every user can see. 127.0.0.1 alone: -localhost would
# look "localhost" up (::1 too on some machines), and the VNC library opens an
# IPv6 socket of its own unless its port is -1.
x11vnc -display "$DISPLAY" -listen 127.0.0.1 -allow 127.0.0.1 -noipv6 -rfbportv6 -1 -nolookup \
  -autoport 5900 -forever -shared \
  -passwdfile "rm:$secrets/password" -o "$secrets/x11vnc.log" >"$secrets/x11vnc.out" 2>&1 &
vnc_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT=//p' "$secrets/x11vnc.out")
  [ -n "$port" ] && break
  kill -0 "$vnc_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The VNC server did not start:" >&2
  cat "$secrets/x11vnc.log" >&2 2>/dev/null || true
  exit 1
fi

host=$(hostname 2>/dev/null || cat /proc/sys/kernel/hostname)
cat <<TEXT
The window runs on the virtual display $DISPLAY.
Screenshot: $screenshot

Use it over VNC (listening on 127.0.0.1:$port only):
  password (for this session only): $password
  on this machine:     vncviewer 127.0.0.1::$port
  from another one:    ssh -N -L 5901:127.0.0.1:$port ${USER:-$(id -un)}@$host
                       then, there: vncviewer 127.0.0.1::5901
Ctrl+C ends the program, the VNC server and the display.
TEXT

# Whichever ends first, the program or the server, ends the session.
wait -n "$program_pid" "$vnc_pid" || true
