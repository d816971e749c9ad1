#!/usr/bin/env bash
# The headless session of scripts/headless.sh as a person would meet it, from
# a shell with no runtime folder and no session bus (as over ssh): the VNC
# server listens on 127.0.0.1 only, asks every client for a password and
# turns a wrong one away, lets a viewer with the printed one in; a window
# manager frames the program's window; the program has a private runtime
# folder, so Qt does not warn of a missing one; Ctrl+C ends the program, the
# window manager, the bus, the server and the display, nothing of the
# session is left running (not even what left its process group) and the
# runtime folder is gone.
# Usage: headless_vnc.sh HEADLESS_SCRIPT PROGRAM
set -euo pipefail
headless=$1
program=$2

work=$(mktemp -d)
# Every process of the session inherits this mark, also one that leaves the
# session's process group (a daemon, a bus started on demand).
mark="TOLVEX_TRIAL_MARK=$work"
# Processes carrying the mark, from their environment.
marked() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "$mark" && echo "${environ//[^0-9]/}"
  done
  return 0
}
session=
cleanup() {
  [ -n "$session" ] && kill -KILL -- "-$session" 2>/dev/null
  local pid
  for pid in $(marked); do kill -KILL "$pid" 2>/dev/null; done
  exec 3<&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" TOLVEX_SYSTEM_DIR="$work/system"
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
mkdir -p "$TOLVEX_SYSTEM_DIR" "$HOME"

# A process group of its own, as a terminal gives a command: Ctrl+C is then
# SIGINT to the whole group.
set -m
env "$mark" "$headless" "$program" "$work/screenshot.png" >"$work/out" 2>&1 </dev/null &
session=$!
set +m

for _ in $(seq 300); do
  grep -q '^Ctrl+C' "$work/out" && break
  kill -0 "$session" 2>/dev/null || break
  sleep 0.1
done
cat "$work/out"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) only.*/\1/p' "$work/out")
password=$(sed -n 's/.*password (for this session only): //p' "$work/out")
[ -n "$port" ] || { echo "FAIL: no VNC port printed"; exit 1; }
[ "${#password}" -eq 8 ] || { echo "FAIL: no 8-character password printed"; exit 1; }
[ -s "$work/screenshot.png" ] || { echo "FAIL: no screenshot"; exit 1; }
grep -q "ssh -N -L 5901:127.0.0.1:$port " "$work/out" || { echo "FAIL: no port-forward command"; exit 1; }
grep -q "apt install tigervnc-viewer" "$work/out" || { echo "FAIL: no viewer named to install"; exit 1; }
if grep -q 'XDG_RUNTIME_DIR' "$work/out"; then echo "FAIL: a warning about the runtime folder"; exit 1; fi

# The program's private runtime folder, 0700 and ours.
display=$(sed -n 's/.*virtual display \(:[0-9]*\).*/\1/p' "$work/out")
[ -n "$display" ] || { echo "FAIL: no display printed"; exit 1; }
runtime=
for pid in $(marked); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$(basename "$program" | cut -c1-15)" ] || continue
  runtime=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
done
[ -n "$runtime" ] || { echo "FAIL: the program has no XDG_RUNTIME_DIR"; exit 1; }
[ "$(stat -c '%a %u' "$runtime")" = "700 $(id -u)" ] ||
  { echo "FAIL: the runtime folder $runtime is $(stat -c '%a, owner %u' "$runtime")"; exit 1; }

# A window manager runs (it names itself on the root window) and frames the
# program's window with a title bar.
wm=$(xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*window id # //p')
[ -n "$wm" ] || { echo "FAIL: no window manager on $display"; exit 1; }
wm_name=$(xprop -display "$display" -id "$wm" _NET_WM_NAME)
echo "window manager: $wm_name"
grep -q '"JWM"' <<<"$wm_name" || { echo "FAIL: the window manager is not jwm"; exit 1; }
client=$(xprop -display "$display" -root _NET_CLIENT_LIST | sed -n 's/.*window id # \([^,]*\).*/\1/p')
[ -n "$client" ] || { echo "FAIL: the window manager manages no window"; exit 1; }
extents=$(xprop -display "$display" -id "$client" _NET_FRAME_EXTENTS | sed -n 's/.* = //p')
echo "the program's frame (left, right, top, bottom): $extents"
top=$(cut -d, -f3 <<<"$extents" | tr -d ' ')
[ "${top:-0}" -gt 0 ] || { echo "FAIL: the program's window has no title bar"; exit 1; }

# Listening on the loopback address alone: every listening socket of the
# session (found by the inodes of its processes' sockets, as other programs
# on the machine may use the same port) is 127.0.0.1:PORT (0100007F in
# /proc/net/tcp); none is on another address or on IPv6.
session_sockets() {
  local stat line fd
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    set -- ${line##*) }
    [ "${3:-}" = "$session" ] || continue
    for fd in "${stat%/stat}"/fd/*; do
      line=$(readlink "$fd" 2>/dev/null) || continue
      case "$line" in socket:\[*\]) line=${line#socket:[}; echo "${line%]}" ;; esac
    done
  done
}
inodes=" $(session_sockets | tr '\n' ' ') "
listening=$(awk -v inodes="$inodes" '$4 == "0A" && index(inodes, " " $10 " ") {print FILENAME ": " $2}' \
  /proc/net/tcp /proc/net/tcp6 2>/dev/null)
echo "the session listens on: $listening"
[ "$listening" = "/proc/net/tcp: 0100007F:$(printf '%04X' "$port")" ] ||
  { echo "FAIL: not on 127.0.0.1:$port alone"; exit 1; }

# RFB 3.8: the server offers VNC authentication (2) and nothing else, so no
# client gets in without the password; a wrong answer is turned away.
bytes() { head -c "$1" <&3 | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
version=$(head -c 12 <&3)
[ "$version" = "RFB 003.008" ] || { echo "FAIL: server said '$version'"; exit 1; }
printf 'RFB 003.008\n' >&3
count=$(bytes 1)
types=$(bytes "$count")
echo "security types offered: $types"
[ "$types" = "2" ] || { echo "FAIL: security types '$types', not VNC authentication alone"; exit 1; }
printf '\002' >&3
challenge=$(bytes 16)
[ "$(wc -w <<<"$challenge")" -eq 16 ] || { echo "FAIL: no 16-byte challenge"; exit 1; }
head -c 16 /dev/zero >&3
result=$(bytes 4)
echo "answer to a wrong response: $result"
[ "$result" = "0 0 0 1" ] || { echo "FAIL: a wrong password was not refused ($result)"; exit 1; }
exec 3<&-

# A real viewer with the printed password gets the screen.
x11vnc -storepasswd "$password" "$work/viewer-password" >/dev/null 2>&1
vncsnapshot -quiet -passwd "$work/viewer-password" "127.0.0.1:$((port - 5900))" "$work/through-vnc.jpg" ||
  { echo "FAIL: the viewer did not get in with the printed password"; exit 1; }
[ -s "$work/through-vnc.jpg" ] || { echo "FAIL: the viewer got no picture"; exit 1; }
if [ -n "${TOLVEX_VNC_SNAPSHOT:-}" ]; then cp "$work/through-vnc.jpg" "$TOLVEX_VNC_SNAPSHOT"; fi
marked_before=$(marked | wc -l)

# Ctrl+C: everything of the session ends.
# Processes of the session's group, from /proc/PID/stat ("PID (NAME) STATE
# PPID PGRP ..."); processes may end while it reads.
members() {
  local n=0 stat line
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    set -- ${line##*) }
    [ "${3:-}" = "$session" ] && n=$((n + 1))
  done
  echo "$n"
}
kill -INT -- "-$session"
for _ in $(seq 100); do
  [ "$(members)" -eq 0 ] && break
  sleep 0.1
done
left=$(members)
[ "$left" -eq 0 ] || { echo "FAIL: $left processes of the session still run after Ctrl+C"; exit 1; }
wait "$session" 2>/dev/null || true
session=
# Nothing with the mark, inside the group or out of it.
for _ in $(seq 50); do
  [ -z "$(marked)" ] && break
  sleep 0.1
done
left=$(marked)
if [ -n "$left" ]; then
  for pid in $left; do echo "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"; done
  echo "FAIL: processes of the session outlived it"
  exit 1
fi
echo "$marked_before processes of the session ran; none is left"
[ ! -e "$runtime" ] || { echo "FAIL: the runtime folder $runtime is still there"; exit 1; }
# The window manager kept to the session's folder.
[ ! -e "$HOME/.jwmrc" ] || { echo "FAIL: the window manager wrote into the user's home"; exit 1; }
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "FAIL: the VNC port still answers"; exit 1; fi
echo "PASS"
