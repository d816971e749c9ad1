#!/usr/bin/env bash
# Runs a command with the browser responder on the host's UDP port the
# system picks, in TOLVEX_BROWSER_PORT (Wine hands it on to the Windows
# program). It announces three instances of host BOX: the default one on
# TOLVEX_TDS_ACCEPT_PORT (so run inside with-tds-servers.sh), SQLEXPRESS
# without TCP, and PROD clustered on 1500. Words in
# TOLVEX_BROWSER_RESPONDER_ARGS are added to its arguments (--reply-from, for
# the broadcast case); it logs every request it gets to the file named in
# TOLVEX_BROWSER_LOG.
# Usage: with-browser-responder.sh RESPONDER COMMAND [ARGS...]
set -euo pipefail
responder=$1
shift
work=$(mktemp -d)
cleanup() {
  exec 5>&- || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/in"
# shellcheck disable=SC2086 # words, as documented
"$responder" --port 0 --server BOX --instance "MSSQLSERVER:16.0.1000.6:no:${TOLVEX_TDS_ACCEPT_PORT:?}" \
  --instance SQLEXPRESS:15.0.2000.5:no:- --instance PROD:13.0.5026.0:yes:1500 --log "$work/log" \
  ${TOLVEX_BROWSER_RESPONDER_ARGS:-} <"$work/in" >"$work/out" &
exec 5>"$work/in"
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "with-browser-responder.sh: the responder did not start" >&2; exit 1; }
TOLVEX_BROWSER_PORT=$port TOLVEX_BROWSER_LOG=$work/log "$@"
