# Sourced by the end-to-end scripts: starts the TDS test server SERVER with
# ARGS in the background, its output in WORK/server-out, and sets `port`.
# The server runs until the script's fd 4 is closed. Calls the caller's
# `fail` when it does not start.
# Usage: start_tds_server SERVER WORK ARGS...
start_tds_server() {
  local server=$1 work=$2
  shift 2
  mkfifo "$work/server-in"
  "$server" "$@" <"$work/server-in" >"$work/server-out" 2>&1 &
  exec 4>"$work/server-in"
  for _ in $(seq 50); do grep -q '^PORT' "$work/server-out" && break; sleep 0.1; done
  port=$(awk '/^PORT/ {print $2}' "$work/server-out")
  [ -n "$port" ] || fail "the TDS server did not start"
}
