#!/usr/bin/env bash
# The real program's server list, inside the network namespace that
# in_network_namespace.sh makes (the browser's port 1434 and the broadcasts
# stay in it): nothing goes out until Down opens the list; a host typed gets
# a unicast, an empty field a broadcast; Down and Enter choose the announced
# instance, and a Test with it passes (so "保存" writes it).
# Usage: in_network_namespace.sh server_list.sh PROGRAM TDS_SERVER RESPONDER
set -euo pipefail
program=$1
tds_server=$2
responder=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/xvfb.sh"
. "$here/../tools/tds_server.sh"
. "$here/../tools/window_checks.sh"
. "$here/../tools/e2e_work.sh"
fail() { echo "FAIL: $*"; exit 1; }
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
start_program "$program"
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
echo "PASS"
