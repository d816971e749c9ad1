# Sourced first by the scripts that drive the real program on a virtual
# display: the helpers they share (the display, the TDS test server, what
# they do to a window, their scratch folder) and `fail`, which ends the
# script with its message.
e2e_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$e2e_tools/xvfb.sh"
. "$e2e_tools/tds_server.sh"
. "$e2e_tools/window_checks.sh"
. "$e2e_tools/e2e_work.sh"
fail() { echo "FAIL: $*"; exit 1; }

# Runs the calling script again, with ARGUMENTS, on a session bus of its own
# and ends with its status; returns at once inside that run. The
# accessibility bus that the bus starts keeps its socket in a runtime folder
# of the script's own.
on_own_session_bus() {
  [ -z "${TOLVEX_TEST_OWN_BUS:-}" ] || return 0
  local runtime status=0
  runtime=$(mktemp -d)
  TOLVEX_TEST_OWN_BUS=1 XDG_RUNTIME_DIR=$runtime dbus-run-session -- bash "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
}
