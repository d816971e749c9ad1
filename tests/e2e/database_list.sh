#!/usr/bin/env bash
# The real program's database list on a virtual display against the TDS
# test server: nothing goes out before Down opens the list; then one login
# of its own, without a database, and the catalog query; Down and Enter
# choose the Chinese name the server lists, and a Test with it passes, so
# "保存" writes it. The list's screenshot is kept.
# Usage: database_list.sh PROGRAM TDS_SERVER SCREENSHOT
set -euo pipefail
program=$1
tds_server=$2
screenshot=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/e2e_preamble.sh"

make_work
record=$work/record
start_tds_server "$tds_server" "$work" --mode accept --user sa --password secret --database erp \
  --catalog erp --catalog '财务' --catalog-for other Secret --record "$record"

start_xvfb
start_program "$program"
sleep 0.5

type_into() { click "$1" "$2" "$3" 21; xdotool type --delay 20 "$4"; }
type_into 80 20 121 "127.0.0.1,$port"
type_into 80 100 121 "sa"
type_into 80 140 121 "secret"
click 80 60 121 21
sleep 0.5
[ ! -s "$record" ] || fail "something was sent before the list was opened: $(cat "$record")"

xdotool key Down
for _ in $(seq 50); do grep -q '^BATCH' "$record" 2>/dev/null && break; sleep 0.1; done
sleep 0.3
import -window root "$screenshot"
echo "screenshot: $screenshot"
[ "$(grep -c '^LOGIN' "$record")" = 1 ] || fail "not one login for the list: $(cat "$record")"
# The login's fields as hex UTF-16LE: user sa, password secret, no database.
read -r _ user password database _ < <(grep '^LOGIN' "$record")
[ "$user" = 73006100 ] && [ "$database" = - ] || fail "the list's login was not sa without a database: $(cat "$record")"
[ "$(grep -c '^BATCH' "$record")" = 1 ] || fail "not one query: $(cat "$record")"

# erp, then 财务: Down twice and Enter put it into the field.
xdotool key Down Down Return
sleep 0.3
click 40 240 57 25
wait_for_message "the test"
dismiss_message
click 128 240 57 25
hive="$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg"
for _ in $(seq 50); do grep -q '"loguser"' "$hive" 2>/dev/null && break; sleep 0.1; done
grep -qF "$(printf '"dbname"="\xb2\xc6\xce\xf1"')" "$hive" || fail "the chosen database was not tested and saved: $(cat "$hive" 2>/dev/null)"
kill -0 "$pid" || fail "the window ended"
echo "PASS"
