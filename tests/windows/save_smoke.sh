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
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 353) / 2))
client_x=$((X + border))
client_y=$((Y + HEIGHT - border - 366))
sleep 1

at() { echo $((client_x + 2 + $1 + $3 / 2)) $((client_y + 2 + $2 + $4 / 2)); }
click() { xdotool mousemove --sync $(at "$@") click 1; sleep 0.3; }
message_box() { { xdotool search --onlyvisible --name '^Tolvex$' 2>/dev/null || true; } | head -n 1; }
# Waits for the program's message box and dismisses it with Enter (OK).
dismiss_message() {
  local box=
  for _ in $(seq 300); do
    box=$(message_box)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message within 30 seconds of $1: $(cat "$work/stderr")"
  # OK is the box's focused button: a click into the box, then Enter.
  eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
  xdotool mousemove --sync $((BOX_X + 3)) $((BOX_Y + 30)) click 1
  xdotool key Return
  for _ in $(seq 50); do [ -z "$(message_box)" ] && break; sleep 0.1; done
  [ -z "$(message_box)" ] || fail "the message after $1 did not close"
}
# Registry values in name order (Wine lists them so, Windows in the order
# written); the system file's entries as they stand in the file.
stores() { "$wine_run" "$read_stores" | tr -d '\r' | iconv -f GBK -t UTF-8; }
registry() { grep '^registry ' <<<"$1" | LC_ALL=C sort; }

"$wine_run" reg delete "$key" /f >/dev/null # the fields are read: a save must make the key again
click 40 240 57 25 # 测试
dismiss_message 测试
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
dismiss_message "the second 测试"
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
