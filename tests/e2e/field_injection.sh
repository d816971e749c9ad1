#!/usr/bin/env bash
# The real program on a virtual display, filled at start-up from a shared
# sysconfig.ini whose password was written by someone else: a text shaped to
# end its value early and name a DRIVER. "测试" must not load that library
# (a probe library leaves a mark when loaded) and must make no attempt; a
# password that the driver can carry, ';' and a DRIVER text included,
# reaches the server exactly and the test passes.
# Usage: field_injection.sh PROGRAM TDS_SERVER PROBE_LIBRARY SCREENSHOT_DIR
set -euo pipefail
program=$1
tds_server=$2
probe=$3
screenshots=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/e2e_preamble.sh"

make_work
export TOLVEX_PROBE_MARK="$work/mark"
mkdir -p "$screenshots"
carried="x;DRIVER=$probe"
start_tds_server "$tds_server" "$work" --mode accept --user operator --password "$carried" --database sales \
  --record "$work/logins"
start_xvfb

# sysconfig.ini as the machine's other software would leave it (GBK
# section names: 服务器名, 数据库, 用户, 密码).
write_ini() {
  printf '[\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB]\r\nserver=%s\r\n[\xCA\xFD\xBE\xDD\xBF\xE2]\r\ndata=sales\r\n' "127.0.0.1,$port" \
    >"$TOLVEX_SYSTEM_DIR/sysconfig.ini"
  printf '[\xD3\xC3\xBB\xA7]\r\nuser=operator\r\n[\xC3\xDC\xC2\xEB]\r\npassword=%s\r\n' "$1" \
    >>"$TOLVEX_SYSTEM_DIR/sysconfig.ini"
}

# Starts the program, presses "测试" and waits for its message box; the
# screenshot is NAME.png.
test_once() {
  start_program "$program"
  sleep 0.5
  click 40 240 57 25 # 测试
  wait_for_message "the test"
  import -window root "$screenshots/$1.png"
  dismiss_message
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

utf16_hex() { printf '%s' "$1" | iconv -f ASCII -t UTF-16LE | od -An -tx1 | tr -d ' \n'; }

shaped="x}DRIVER=$probe;"
write_ini "$shaped"
test_once refused
[ ! -e "$TOLVEX_PROBE_MARK" ] || fail "the password's text loaded the probe library"
[ "$(wc -l <"$work/logins")" -eq 1 ] || fail "no login reached the server"
grep -q " $(utf16_hex "$shaped") " "$work/logins" || fail "the server got another password"

write_ini "$carried"
test_once carried
[ ! -e "$TOLVEX_PROBE_MARK" ] || fail "the password's text loaded the probe library"
[ "$(wc -l <"$work/logins")" -eq 2 ] || fail "no second login reached the server"
tail -n 1 "$work/logins" | grep -q " $(utf16_hex "$carried") " || fail "the server got another password"
echo "PASS"
