#!/usr/bin/env bash
# Runs a command on a virtual display of its own. The test run's Wine server
# is stopped before and after: its desktop process belongs to one display.
# With --dpi, Wine's pixel density is set to N for the command and put back
# to its default afterwards (the prefix's registry, not the display's).
# Usage: with-display.sh [--dpi N] COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The test's Wine runner (the 64-bit or the 32-bit one).
wine_run=${TOLVEX_WINE_RUN:-$here/../../scripts/wine-run.sh}
dpi=
if [ "${1:-}" = "--dpi" ]; then
  dpi=$2
  shift 2
fi
. "$here/../tools/xvfb.sh"

stop_wine_server() { "$wine_run" --stop-server; }

density_key='HKCU\Control Panel\Desktop'
reset_density() {
  if [ -n "$dpi" ]; then "$wine_run" reg delete "$density_key" /v LogPixels /f >/dev/null 2>&1 || true; fi
}

stop_wine_server
if [ -n "$dpi" ]; then
  "$wine_run" reg add "$density_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  stop_wine_server
fi
start_xvfb
trap 'stop_xvfb; stop_wine_server; reset_density; stop_wine_server' EXIT
"$@"
