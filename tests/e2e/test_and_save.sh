#!/usr/bin/env bash
# The real program on a virtual display against the TDS test server: type
# the server's address and credentials, "测试", dismiss the message, "保存",
# and find the values in the registry hive. The driver manager
# (libodbc.so.2) is not loaded while the window comes up, only by the Test.
# Usage: test_and_save.sh PROGRAM TDS_SERVER SCREENSHOT
set -euo pipefail
program=$1
tds_server=$2
screenshot=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/e2e_preamble.sh"

make_work

start_tds_server "$tds_server" "$work" --mode accept --user operator --password 's3cret;pw' --database sales

start_xvfb
start_program "$program"
sleep 0.5
driver_manager_mapped() { grep -q '/libodbc\.so\.2' "/proc/$pid/maps"; }
if driver_manager_mapped; then fail "libodbc.so.2 is mapped once the window is up, before any Test"; fi

type_into() { click "$1" "$2" "$3" 21; xdotool type --delay 20 "$4"; }
type_into 80 20 121 "127.0.0.1,$port"
type_into 80 60 121 "sales"
type_into 80 100 121 "  operator  "
type_into 80 140 121 's3cret;pw'

# "测试": a message box captioned with the program's title.
click 40 240 57 25
wait_for_message "the test"
driver_manager_mapped || fail "libodbc.so.2 is not mapped after the Test"
import -window root "$screenshot"
echo "screenshot: $screenshot"
dismiss_message

# "保存", with "写入注册表" chosen as at start.
click 128 240 57 25
hive="$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg"
for _ in $(seq 50); do grep -q '"loguser"' "$hive" 2>/dev/null && break; sleep 0.1; done
cat "$hive"
for expected in "\"server\"=\"127.0.0.1,$port\"" '"dbname"="sales"' '"login"="operator"' \
                '"pass"="s3cret;pw"' '"report"=""' '"loguser"="test"'; do
  grep -qF "$expected" "$hive" || fail "$expected not in the hive"
done
echo "PASS"
