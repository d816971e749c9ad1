#!/usr/bin/env bash
# The real program's reason lines stay one line each and send no byte a
# terminal would act on, whatever a server's message or a file name holds:
# a system folder whose name holds a line break, with a folder where its
# sysconfig.ini should be (start-up reads it as absent and says why), and
# a server whose refusal holds CR, LF, escape sequences, a C1 control, a
# lone surrogate and Chinese text (which the program holds in GBK, no UTF-8).
# Usage: reason_lines.sh PROGRAM TDS_SERVER
set -euo pipefail
program=$1
tds_server=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/e2e_preamble.sh"

make_work
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export TOLVEX_SYSTEM_DIR=$work/$'sys\ntolvex: /etc/sysconfig.ini: forged'
mkdir -p "$TOLVEX_SYSTEM_DIR/sysconfig.ini"

# The refusal as UTF-16LE code units: "登录失败", CR LF, a forged line with
# a colour sequence, a title sequence ended by BEL, CSI (U+009B) as one
# character, a lone surrogate and "出". Spelt out in hex, since a new machine
# may have no UTF-8 locale for the shell to spell it with.
units() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/../&00/g'; }
hex=7b76555f3159258d$(units $'\r\ntolvex: /etc/sysconfig.ini: forged line \e[31m red \e[0m \e]0;owned\a ')
hex+=9b00$(units 2J)00d8$(units ' ')fa51
start_tds_server "$tds_server" "$work" --mode wrong-password --error-text "$hex"

start_xvfb
"$program" 2>"$work/stderr" &
pid=$!
window=$(window_of "$pid" || true)
[ -n "$window" ] || fail "no window: $(cat "$work/stderr")"
eval "$(xdotool getwindowgeometry --shell "$window")"
client_x=$X
client_y=$Y
message_caption=tolvex
sleep 0.5

type_into() { click "$1" "$2" "$3" 21; xdotool type --delay 20 "$4"; }
type_into 80 20 121 "127.0.0.1,$port"
type_into 80 60 121 "master"
type_into 80 100 121 "sa"
type_into 80 140 121 "pw"
click 40 240 57 25
wait_for_message "the test" "$work/stderr"
dismiss_message

echo "standard error:"
cat -v "$work/stderr"
lines=$(grep -c '' "$work/stderr")
[ "$lines" -eq 2 ] || fail "$lines lines on standard error, expected 2"
grep -c '^tolvex: ' "$work/stderr" | grep -qx 2 || fail "a line does not start with 'tolvex: '"
# No control byte but the two line ends, no DEL, no C1 control in UTF-8.
if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/stderr"; then fail "a raw control byte on standard error"; fi
if LC_ALL=C grep -q $'\xc2[\x80-\x9f]' "$work/stderr"; then fail "a raw C1 control on standard error"; fi
# What the lines hold, written out.
file_line=$(sed -n 1p "$work/stderr")
server_line=$(sed -n 2p "$work/stderr")
[ "$file_line" = "tolvex: $work/sys\\ntolvex: /etc/sysconfig.ini: forged/sysconfig.ini: Is a directory; read as if it were absent" ] ||
  fail "the file's line: $file_line"
for part in '\r\ntolvex: /etc/sysconfig.ini: forged line \x1b[31m red \x1b[0m \x1b]0;owned\x07' \
            '\xb5\xc7' '\xb0\xdc\r' '\xb3\xf6' "127.0.0.1,$port: "; do
  [[ "$server_line" == *"$part"* ]] || fail "the server's line lacks '$part'"
done
echo "PASS"
