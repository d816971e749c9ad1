#!/usr/bin/env bash
# The real program holds the password and keeps its memory to itself: run
# as an ordinary user, it is not dumpable, another process of that user
# cannot attach to it, and a crash where core files are allowed leaves none.
# Usage: non_dumpable.sh PROGRAM PTRACE_ATTACH
set -euo pipefail
program=$1
attach=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/xvfb.sh"
. "$here/../tools/e2e_work.sh"
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "this test needs root to run the program as another user (CI runs as root)"
make_work
user=65534
chmod 0755 "$work"
mkdir -p "$XDG_CONFIG_HOME"
chown -R "$user:$user" "$XDG_CONFIG_HOME" "$TOLVEX_SYSTEM_DIR"
start_xvfb
# Core files land in the folder the program runs in when core_pattern is a
# plain name; the user may write that folder.
cwd=$work/cwd
mkdir -p "$cwd"
chown "$user:$user" "$cwd"
mkdir -m 0700 "$work/runtime"
chown "$user:$user" "$work/runtime"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }

cd "$cwd"
ulimit -c unlimited
# Not through the function: the process must be the program itself.
setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$work" XDG_RUNTIME_DIR="$work/runtime" \
  "$program" 2>"$work/stderr" &
pid=$!
window=$(window_of "$pid" || true)
[ -n "$window" ] || fail "no window: $(cat "$work/stderr")"

# The kernel shows the flag by the owner of the process's /proc files: root
# when it is clear, the process's user when it is set.
[ "$(stat -c %u "/proc/$pid")" = "$user" ] || fail "the program does not run as uid $user"
owner=$(stat -c %u "/proc/$pid/mem")
echo "/proc/$pid/mem owned by uid $owner"
[ "$owner" = 0 ] || fail "the program is dumpable"
core_limit=$(awk '/^Max core file size/ {print $5}' "/proc/$pid/limits")
echo "core file size limit: $core_limit"
[ "$core_limit" = 0 ] || fail "the program may write a core file of $core_limit bytes"

# Another process of the same user: without the flag, it could attach.
if attached=$(as_user "$attach" "$pid"); then fail "another process of the user attached: $attached"; fi
echo "ptrace by another process of the user: $attached"
[ "$attached" = "refused: EPERM" ] || fail "the attach failed otherwise: $attached"

# A crash. Where core_pattern writes a file of a plain name into the
# crashing program's folder, none may appear; where it sends the core
# elsewhere (a path, a pipe to a collector), the flag above is what keeps
# it from being written.
pattern=$(cat /proc/sys/kernel/core_pattern)
echo "core_pattern: $pattern"
kill -SEGV "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq $((128 + 11)) ] || fail "the program ended with status $status, not by SIGSEGV"
case "$pattern" in
  '|'* | */*) echo "core_pattern is not a plain file name: only the flag is checked" ;;
  *)
    left=$(find "$cwd" -mindepth 1)
    [ -z "$left" ] || fail "the crash left $left"
    echo "no core file after the crash"
    ;;
esac
echo "PASS"
