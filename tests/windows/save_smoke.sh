#!/usr/bin/env bash
# Tolvex.exe under Wine, as an operator uses it: "测试" against a server that
# logs in, "保存" into the registry, "测试" again, "写入系统文件" and "保存"
# into the system file, "关闭". What the stores then hold is read back by
# Windows' own functions (ReadStores.exe), so the connection through odbc32
# and both stores are proved by the program's own buttons.
# Usage: save_smoke.sh WINE_RUN TOLVEX_EXE READ_STORES_EXE
# Runs inside with-display.sh and with-tds-servers.sh, in the test run's prefix.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../tools/window_checks.sh"
wine_run=$1
program=$2
read_stores=$3

fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pid=
key='HKCU\Software\Tolvex'
# Under emulation every Wine start costs seconds: the file is reached through
# the prefix's folder, and the fields are seeded with one import.
system_file=$(cat "${TOLVEX_WINE_PREFIX_FILE:?run in the test run prefix}")/drive_c/windows/system32/sysconfig.ini
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  "$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
  rm -f -- "$system_file"
  rm -rf "$work"
}
trap cleanup EXIT
rm -f -- "$system_file"

# The fields come from the registry store: the server that logs in sa. (Wine
# draws the title bar and border itself: there is no window manager.)
server="127.0.0.1,${TOLVEX_TDS_ACCEPT_PORT:?run through with-tds-servers.sh}"
printf '%s\r\n' REGEDIT4 '' '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
  '[HKEY_CURRENT_USER\Software\Tolvex]' "\"server\"=\"$server\"" '"dbname"="erp"' '"login"="sa"' \
  '"pass"="secret"' '"report"="C:\\reports"' >"$work/seed.reg"
"$wine_run" reg import "Z:${work//\//\\}\\seed.reg" >/dev/null 2>&1 || fail "reg import of the fields failed"

"$wine_run" "$program" 2>"$work/stderr" &
pid=$!
window=$(wine_window_of "$pid") || fail "no window captioned 数据库设定 (or Tolvex.exe ended before it showed)"
wine_client_area "$window"
sleep 1
click_pause=0.3
# The program's message after WHAT, answered with OK.
answer_message() {
  wait_for_message "$1" "$work/stderr"
  dismiss_message
}
# Registry values in name order (Wine lists them so, Windows in the order
# written); the system file's entries as they stand in the file.
stores() { "$wine_run" "$read_stores" | tr -d '\r' | iconv -f GBK -t UTF-8; }
registry() { grep '^registry ' <<<"$1" | LC_ALL=C sort; }

"$wine_run" reg delete "$key" /f >/dev/null # the fields are read: a save must make the key again
click 40 240 57 25 # 测试
answer_message 测试
click 128 240 57 25 # 保存, into the registry (写入注册表 is chosen)
sleep 1
expected_registry="registry dbname=erp
registry login=sa
registry loguser=test
registry pass=secret
registry report=C:\\reports
registry server=$server"
got=$(stores)
[ "$(registry "$got")" = "$expected_registry" ] ||
  fail "the registry holds after 保存:
$got
expected:
$expected_registry"
grep -q '^ini ' <<<"$got" && fail "保存 into the registry also wrote the system file: $got"

click 40 240 57 25 # 测试: 保存 needs a good test each time
answer_message "the second 测试"
click 160 208 113 17 # 写入系统文件
click 128 240 57 25 # 保存
sleep 1
expected_ini="ini [服务器名] server=$server
ini [数据库] data=erp
ini [用户] user=sa
ini [密码] password=secret
ini [报表] report=C:\\reports
ini [登陆名] loguser=test"
got=$(stores)
[ "$(grep '^ini ' <<<"$got")" = "$expected_ini" ] ||
  fail "the system file holds after 保存:
$got
expected:
$expected_ini"

click 216 240 57 25 # 关闭
expect_closed 10
echo "PASS"
