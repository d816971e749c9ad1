#!/usr/bin/env bash
# Tolvex.exe under Wine, "测试" against a server that never answers: covered
# by another window and uncovered 2 seconds into the attempt, the window
# shows its controls again; what is typed and clicked meanwhile (a field,
# "关闭") is dropped; the one message comes when the attempt gives up.
# Usage: busy_smoke.sh WINE_RUN TOLVEX_EXE SCREENSHOT_FOLDER
# Runs inside with-display.sh and with-tds-servers.sh, in the test run's prefix.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../tools/window_checks.sh"
wine_run=$1
program=$2
shots=$3
mkdir -p "$shots"

fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pid=
cover_pid=
cleanup() {
  if [ -n "$cover_pid" ]; then kill "$cover_pid" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  "$wine_run" reg delete 'HKCU\Software\Tolvex' /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
# The fields come from the registry store: the silent server, a login.
key='HKCU\Software\Tolvex'
"$wine_run" reg add "$key" /v server /d "127.0.0.1,${TOLVEX_TDS_SILENT_PORT:?run through with-tds-servers.sh}" /f >/dev/null
"$wine_run" reg add "$key" /v dbname /d sales /f >/dev/null
"$wine_run" reg add "$key" /v login /d operator /f >/dev/null
"$wine_run" reg add "$key" /v pass /d pw /f >/dev/null

"$wine_run" "$program" 2>"$work/stderr" &
pid=$!
window=$(wine_window_of "$pid") || fail "no window captioned 数据库设定 (or Tolvex.exe ended before it showed)"
wine_client_area "$window"
sleep 2 # let the controls paint

interfere_with_test "$work"

check_uncovered_repaint "$shots" "$work"

wait_for_message 测试
expect_deadline_ended_it "$work/stderr"
kill -0 "$pid" 2>/dev/null || fail "the click on 关闭 during the attempt closed the program"
dismiss_message
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the click on 关闭 during the attempt closed the program"
hover 80 60 121 21
field 60 "$work/database-after.png"
changed=$(compare -metric AE "$work/database-before.png" "$work/database-after.png" null: 2>&1 || true)
[ "$changed" = "0" ] || fail "the database field changed ($changed pixels): input typed during the attempt arrived"

# Typing reaches the field now: the comparison above would have seen it.
expect_typing_shows "$work"

click 216 240 57 25 # 关闭, now taken
expect_closed 10
echo "PASS"
