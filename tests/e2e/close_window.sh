#!/usr/bin/env bash
# The real program on a virtual display: it opens at its place filled from
# the stores, field by field from sysconfig.ini where it holds a value, else
# from the registry (read back as a screen reader reads them, over AT-SPI on a
# session bus of the test's own), and "关闭" ends it without saving anything.
# Usage: close_window.sh PROGRAM SCREENSHOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
screenshot=$2
. "$here/../tools/e2e_preamble.sh"
# A session bus for this test alone.
on_own_session_bus "$@"

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_xvfb; rm -rf "$work"; }
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" TOLVEX_SYSTEM_DIR="$work/system"
mkdir -p "$TOLVEX_SYSTEM_DIR" "$XDG_CONFIG_HOME/tolvex"
# sysconfig.ini with a server and a password (sections 服务器名 and 密码 in
# GBK), the registry with all five: 销售库 and D:\报表\月报.rpt in GBK.
printf '[\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB]\r\nserver=ini-srv\r\n[\xC3\xDC\xC2\xEB]\r\npassword=ini-pw\r\n' \
  >"$TOLVEX_SYSTEM_DIR/sysconfig.ini"
printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Tolvex]' '"server"="reg-srv"' \
  "\"dbname\"=\"$(printf '\xCF\xFA\xCA\xDB\xBF\xE2')\"" '"login"="reg-sa"' '"pass"="reg-pw"' \
  "\"report\"=\"D:\\\\$(printf '\xB1\xA8\xB1\xED')\\\\$(printf '\xD4\xC2\xB1\xA8').rpt\"" '' \
  >"$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg"
chmod 700 "$XDG_CONFIG_HOME/tolvex"
chmod 600 "$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg"
before=$(sha256sum "$TOLVEX_SYSTEM_DIR/sysconfig.ini" "$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg")

start_xvfb
# The accessibility bus first: Qt joins one that is there when it starts.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program "$program"
echo "window at $X,$Y size ${WIDTH}x${HEIGHT}"
[ "$X,$Y,$WIDTH,$HEIGHT" = "302,244,353,366" ] || fail "window not at 302,244 353x366"
sleep 1
import -window root -crop 353x366+302+244 +repage "$screenshot"
echo "screenshot: $screenshot"

# The fields as a screen reader gets them (UTF-8); the password field gives
# its text to no one.
LC_ALL=C.UTF-8 /usr/bin/python3 "$here/read_fields.py" tolvex 20 >"$work/fields" || fail "no field reached AT-SPI"
cat "$work/fields"
expected=$(printf '%s\t%s\n' '服务器名：' 'ini-srv' '数据库名：' '销售库' '登陆账号：' 'reg-sa' '登陆密码：' '' \
  '报表路径：' 'D:\报表\月报.rpt')
[ "$(head -n 5 "$work/fields")" = "$expected" ] || fail "the fields do not hold the stores' values"

# "关闭" is at 216,240 (57x25) in the panel, whose client area starts 2 pixels in.
xdotool mousemove --sync $((X + 2 + 216 + 28)) $((Y + 2 + 240 + 12)) click 1
expect_closed 5
[ "$(sha256sum "$TOLVEX_SYSTEM_DIR/sysconfig.ini" "$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg")" = "$before" ] ||
  fail "a store changed"
echo "PASS"
