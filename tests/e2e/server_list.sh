#!/usr/bin/env bash
# The real program's server list, inside the network namespace that
# in_network_namespace.sh makes (the browser's port 1434 and the broadcasts
# stay in it): nothing goes out until Down opens the list; a host typed gets
# a unicast, an empty field a broadcast; Down and Enter choose the announced
# instance, and a Test with it passes (so "保存" writes it).
# Then a host on the LAN floods that broadcast with forged answers (a raw
# socket, from 8,000 addresses, each answer some 60 KB): the window stays
# within 40 MB of its idle memory, a key typed shows in the field within
# 100 ms (read back as a screen reader reads it, over AT-SPI on a session
# bus of the test's own), and it goes on.
# Usage: in_network_namespace.sh server_list.sh PROGRAM TDS_SERVER RESPONDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
tds_server=$2
responder=$3
. "$here/../tools/e2e_preamble.sh"
on_own_session_bus "$@"
[ "${TOLVEX_NETNS:-}" = 1 ] || fail "run through tests/tools/in_network_namespace.sh"

make_work
start_tds_server "$tds_server" "$work" --mode accept --user sa --password secret --database erp

# The browser on 1434: the default instance on the TDS server's port.
mkfifo "$work/responder-in"
"$responder" --server BOX --log "$work/requests" --instance "MSSQLSERVER:16.0.1000.6:no:$port" \
  --instance SQLEXPRESS:15.0.2000.5:no:- <"$work/responder-in" >"$work/responder-out" 2>&1 &
exec 5>"$work/responder-in"
for _ in $(seq 50); do grep -q '^PORT' "$work/responder-out" && break; sleep 0.1; done
grep -q '^PORT 1434$' "$work/responder-out" || fail "the responder did not start on 1434"
touch "$work/requests"

start_xvfb
# The accessibility bus first: Qt joins one that is there when it starts.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program "$program"
sleep 0.5

type_into() { click "$1" "$2" "$3" 21; xdotool type --delay 20 "$4"; }

type_into 80 20 121 "127.0.0.1"
xdotool key Tab Tab
sleep 0.5
[ ! -s "$work/requests" ] || fail "a request went out before the list was opened: $(cat "$work/requests")"

# Down opens the list: a unicast to 127.0.0.1; Down, Enter choose the first
# answer, the default instance, as 127.0.0.1,PORT.
click 80 20 121 21
xdotool key Down
sleep 1
grep -q '^REQUEST 03 127.0.0.1$' "$work/requests" || fail "no unicast: $(cat "$work/requests")"
xdotool key Down Return
sleep 0.3

type_into 80 60 121 "erp"
type_into 80 100 121 "sa"
type_into 80 140 121 "secret"
click 40 240 57 25
wait_for_message "the test"
dismiss_message
# "保存" is enabled only by a test that passed.
click 128 240 57 25
hive="$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg"
for _ in $(seq 50); do grep -q '"loguser"' "$hive" 2>/dev/null && break; sleep 0.1; done
grep -qF "\"server\"=\"127.0.0.1,$port\"" "$hive" || fail "the chosen server was not tested and saved: $(cat "$hive" 2>/dev/null)"

# An emptied field broadcasts; Escape closes the list and leaves the window.
click 80 20 121 21
xdotool key ctrl+a BackSpace Down
sleep 1
grep -q '^REQUEST 02 ' "$work/requests" || fail "no broadcast: $(cat "$work/requests")"
xdotool key Escape Escape
sleep 0.3
kill -0 "$pid" || fail "Escape closed the window"

# The flood: the issue's shape (8,000 forged sources, about 840 instances in
# each 64 KB answer, more than any server runs) and one that fits an answer
# (300 sources of 50 large instances), on every request.
resident() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status"; }
for shape in "8000 840 10.66.1.1" "300 50 10.66.64.1"; do
  read -r count instances from <<<"$shape"
  "$responder" --port 1434 --flood "$count" --flood-instances "$instances" --flood-from "$from" --log "$work/flooded" \
    <"$work/responder-in" >>"$work/flood-out" 2>&1 &
done
for _ in $(seq 50); do [ "$(grep -c '^PORT 1434$' "$work/flood-out")" = 2 ] && break; sleep 0.1; done
[ "$(grep -c '^PORT 1434$' "$work/flood-out")" = 2 ] || fail "the flooding responders did not start: $(cat "$work/flood-out")"
sleep 0.5
idle=$(resident)
click 80 20 121 21
xdotool key ctrl+a BackSpace Down
sleep 0.8
# A key typed 0.8 s into the flood, and the time until the field holds it.
echo_ms=$(LC_ALL=C.UTF-8 /usr/bin/python3 - <<'PY'
import subprocess, sys, time
import dbus
ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)

def server_field():
    def walk(name, path):
        node = bus.get_object(name, path, introspect=False)
        if node.GetRoleName(dbus_interface=ACCESSIBLE) == "text":
            return node
        for child in node.GetChildren(dbus_interface=ACCESSIBLE):
            found = walk(*child)
            if found is not None:
                return found
        return None
    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
    for name, path in root.GetChildren(dbus_interface=ACCESSIBLE):
        app = bus.get_object(name, path, introspect=False)
        if app.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES) == "tolvex":
            return walk(name, path)
    return None

field = server_field()
if field is None:
    print("none")
    sys.exit(0)
start = time.monotonic()
subprocess.run(["xdotool", "type", "7"], check=True)
while "7" not in str(field.GetText(0, -1, dbus_interface="org.a11y.atspi.Text")):
    if time.monotonic() - start > 5:
        print("never")
        sys.exit(0)
    time.sleep(0.002)
print(int((time.monotonic() - start) * 1000))
PY
)
peak=$idle
for _ in $(seq 30); do
  kill -0 "$pid" 2>/dev/null || fail "the window ended under the flood"
  now=$(resident)
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.1
done
grep -q '^REQUEST 02 ' "$work/flooded" || fail "the flooding responders got no broadcast"
echo "flood: idle ${idle} kB, peak ${peak} kB, key shown after ${echo_ms} ms"
[[ "$echo_ms" =~ ^[0-9]+$ ]] || fail "the key typed never showed in the field ($echo_ms)"
[ "$echo_ms" -lt 100 ] || fail "the key typed showed after $echo_ms ms"
[ $((peak - idle)) -lt $((40 * 1024)) ] || fail "the window grew from $idle kB to $peak kB under the flood"
xdotool key Escape
sleep 0.3
kill -0 "$pid" || fail "the window ended under the flood"
echo "PASS"
