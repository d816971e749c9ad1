#!/usr/bin/env bash
# The real program on a virtual display, "测试" against a server that never
# answers: covered by another window and uncovered 2 seconds into the
# attempt, the window shows its controls again; what the operator types and
# clicks meanwhile (a field, "关闭") is dropped; the one message still comes
# when the attempt gives up after 15 seconds.
# Usage: busy_test.sh PROGRAM TDS_SERVER SCREENSHOT_FOLDER
set -euo pipefail
program=$1
tds_server=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/e2e_preamble.sh"

make_work
mkdir -p "$shots"

start_tds_server "$tds_server" "$work" --mode silent

start_xvfb
start_program "$program" 2>"$work/stderr"
sleep 0.5

click 80 20 121 21; xdotool type --delay 20 "127.0.0.1,$port"
click 80 60 121 21; xdotool type --delay 20 "sales"
click 80 100 121 21; xdotool type --delay 20 "operator"
click 80 140 121 21; xdotool type --delay 20 "pw"

interfere_with_test "$work"

# 2 seconds in: another window over it, then gone; the uncovered window
# shows its controls.
check_uncovered_repaint "$shots" "$work"

# The one message, when the attempt gives up.
wait_for_message "the click on 测试"
expect_deadline_ended_it "$work/stderr"
dismiss_message
sleep 1

# Nothing of what was done during the attempt happened afterwards either.
kill -0 "$pid" 2>/dev/null || fail "the click on 关闭 during the attempt closed the program"
field 60 "$work/database-after.png"
changed=$(compare -metric AE "$work/database-before.png" "$work/database-after.png" null: 2>&1 || true)
[ "$changed" = "0" ] || fail "the database field changed ($changed pixels): input typed during the attempt arrived"
sleep 2
[ -z "$(message_box)" ] || fail "a second message: a second attempt ran"

# Typing reaches the field now: the comparison above would have seen it.
expect_typing_shows "$work"

# And "关闭" ends it.
click 216 240 57 25
expect_closed 5
echo "PASS"
