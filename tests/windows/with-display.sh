#!/usr/bin/env bash
# Runs a command on a virtual display of its own. The test run's Wine server
# is stopped before and after: its desktop process belongs to one display.
# Usage: with-display.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/xvfb.sh"

stop_wine_server() {
  if [ -n "${TOLVEX_WINE_PREFIX_FILE:-}" ] && [ -s "$TOLVEX_WINE_PREFIX_FILE" ]; then
    WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") wineserver -k 2>/dev/null || true
    WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") wineserver -w 2>/dev/null || true
  fi
}

stop_wine_server
start_xvfb
trap 'stop_xvfb; stop_wine_server' EXIT
"$@"
