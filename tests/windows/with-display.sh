#!/usr/bin/env bash
# Runs a command on a virtual display of its own. The test run's Wine server
# is stopped before and after: its desktop process belongs to one display.
# With --dpi, Wine's pixel density is set to N for the command and put back
# to its default afterwards (the prefix's registry, not the display's).
# Usage: with-display.sh [--dpi N] COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine-run.sh
dpi=
if [ "${1:-}" = "--dpi" ]; then
  dpi=$2
  shift 2
fi
. "$here/../tools/xvfb.sh"

wineserver=${TOLVEX_WINESERVER:-/usr/lib/wine/wineserver64}
stop_wine_server() {
  if [ -n "${TOLVEX_WINE_PREFIX_FILE:-}" ] && [ -s "$TOLVEX_WINE_PREFIX_FILE" ]; then
    WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") "$wineserver" -w 2>/dev/null || true
  fi
}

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
