#!/usr/bin/env bash
# The real program on a virtual display: "测试" against a server whose name
# server takes the question and never answers. The attempt gives up at its
# 15 s deadline and leaves its thread inside the driver's name lookup, which
# no time-out of the driver's ends (here the resolver waits 5 x 30 s). "关闭"
# clicked then must end the program at once, within 2 s and with exit
# status 0: nothing waits for that thread.
# In mount and network namespaces of its own, where resolv.conf names a
# responder of the test's on a loopback address that no other test or program
# can hold (the mount and port 53 need root).
# Usage: close_during_abandoned_attempt.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ "${TOLVEX_IN_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for mount and network namespaces and port 53"; exit 1; }
  exec "$here/../tools/in_network_namespace.sh" env TOLVEX_IN_NAMESPACE=1 \
    unshare --mount --propagation private bash "$0" "$@"
fi

. "$here/../tools/e2e_preamble.sh"

make_work
printf 'nameserver 127.0.0.77\noptions timeout:30 attempts:5\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
# Reads every question, answers none; ends with the script (fd 4's reader).
mkfifo "$work/responder-in"
python3 -c '
import socket, sys, threading
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
try:
    s.bind(("127.0.0.77", 53))
except OSError as e:
    sys.exit("cannot bind 127.0.0.77:53: " + e.strerror)
print("READY", flush=True)
threading.Thread(target=lambda: [s.recv(512) for _ in iter(int, 1)], daemon=True).start()
sys.stdin.read()
' <"$work/responder-in" >"$work/responder-out" 2>&1 &
exec 4>"$work/responder-in"
for _ in $(seq 50); do grep -qE '^(READY|cannot bind)' "$work/responder-out" && break; sleep 0.1; done
grep -q '^READY' "$work/responder-out" || fail "the silent name server did not start: $(cat "$work/responder-out")"

start_xvfb
start_program "$program" 2>"$work/stderr"
sleep 0.5
idle=$(ls "/proc/$pid/task" | wc -l)

click 80 20 121 21; xdotool type --delay 20 "never-answered.example.com,1433"
click 80 60 121 21; xdotool type --delay 20 "sales"
click 80 100 121 21; xdotool type --delay 20 "operator"
click 80 140 121 21; xdotool type --delay 20 "pw"
click 40 240 57 25 # 测试

# The one message, when the attempt gives up; answered.
wait_for_message "the click on 测试"
grep -q "no answer within 15 s" "$work/stderr" || fail "the deadline did not end the attempt: $(cat "$work/stderr")"
dismiss_message

# The abandoned attempt's thread is still there, waiting for the name.
threads=$(ls "/proc/$pid/task" | wc -l)
[ "$threads" -gt "$idle" ] || fail "no thread left beside the window's ($threads, $idle before the attempt)"
echo "threads: $idle before the attempt, $threads after it"

click 216 240 57 25 # 关闭
expect_closed 2
echo "PASS"
