#!/usr/bin/env bash
# The real program on a virtual display: it opens at its place filled from
# the stores, and "关闭" ends it without saving anything.
# Usage: close_window.sh PROGRAM SCREENSHOT
set -euo pipefail
program=$1
screenshot=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/xvfb.sh"
. "$here/../tools/window_checks.sh"
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_xvfb; rm -rf "$work"; }
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" TOLVEX_SYSTEM_DIR="$work/system"
mkdir -p "$TOLVEX_SYSTEM_DIR"
# A server name in sysconfig.ini (section "服务器名" in GBK).
printf '[\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB]\r\nserver=db01.example\r\n' >"$TOLVEX_SYSTEM_DIR/sysconfig.ini"
before=$(sha256sum "$TOLVEX_SYSTEM_DIR/sysconfig.ini")

start_xvfb
start_program "$program"
echo "window at $X,$Y size ${WIDTH}x${HEIGHT}"
[ "$X,$Y,$WIDTH,$HEIGHT" = "302,244,353,366" ] || fail "window not at 302,244 353x366"
sleep 1
import -window root -crop 353x366+302+244 +repage "$screenshot"
echo "screenshot: $screenshot"

# "关闭" is at 216,240 (57x25) in the panel, whose client area starts 2 pixels in.
xdotool mousemove --sync $((X + 2 + 216 + 28)) $((Y + 2 + 240 + 12)) click 1
expect_closed 5
[ "$(sha256sum "$TOLVEX_SYSTEM_DIR/sysconfig.ini")" = "$before" ] || fail "sysconfig.ini changed"
if grep -q '"server"' "$XDG_CONFIG_HOME/tolvex/HKEY_CURRENT_USER.reg" 2>/dev/null; then
  fail "the registry got a value"
fi
echo "PASS"
