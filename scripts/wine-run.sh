#!/usr/bin/env bash
# Runs a Windows program under Wine: the 64-bit build's with wine64 (the
# CMake toolchain names this script as the emulator, so CTest runs every
# Windows test through it); scripts/wine32-run.sh runs it inside the i386
# root with TOLVEX_WINE and TOLVEX_WINESERVER set to the 32-bit Wine.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#       Runs in $WINEPREFIX when set, else in the prefix whose path is in the
#       file $TOLVEX_WINE_PREFIX_FILE (one test run's shared prefix), else in
#       a throwaway prefix made for this one call.
#   wine-run.sh --create-prefix FILE
#       Makes a fresh prefix in a temporary folder and writes its path to FILE.
#   wine-run.sh --remove-prefix FILE
#       Stops the prefix's wineserver and removes the folder named in FILE.
#   wine-run.sh --stop-server
#       Stops the wineserver of the test run's prefix ($TOLVEX_WINE_PREFIX_FILE)
#       and waits for it, if there is one.
#
# The user's own ~/.wine is never used.
set -euo pipefail

wine=${TOLVEX_WINE:-/usr/lib/wine/wine64}
# Debian's wine64 package ships the server beside wine64, not on PATH.
wineserver=${TOLVEX_WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=${WINEDEBUG:--all}
# No installers for Mono and Gecko: they would ask on the display.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Chinese (PRC) as on the machines the program is made for: ANSI code page
# 936 (GBK). Wine reads it from the locale variables; the host need not
# have that locale, so only Wine's environment gets it.
wine_locale=${TOLVEX_WINE_LOCALE:-zh_CN.UTF-8}
run_wine() { env LC_ALL="$wine_locale" "$wine" "$@"; }

create_prefix() {
  local folder
  folder=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-wine.XXXXXX")
  WINEPREFIX=$folder/prefix run_wine wineboot.exe --init >/dev/null 2>&1
  WINEPREFIX=$folder/prefix "$wineserver" -w
  # Debian's Wine does not find its own Marlett font from a new prefix, and
  # title bars then show "0 1 r" for their buttons.
  local marlett
  for marlett in /usr/share/wine/fonts/marlett.ttf /usr/lib/wine/fonts/marlett.ttf; do
    if [ -f "$marlett" ]; then cp "$marlett" "$folder/prefix/drive_c/windows/Fonts/"; break; fi
  done
  echo "$folder/prefix"
}

remove_prefix() {
  local prefix=$1
  case "$prefix" in
    */tolvex-wine.*/prefix) ;;
    *) echo "wine-run.sh: refusing to remove '$prefix': not a prefix made here" >&2; return 1 ;;
  esac
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf -- "$(dirname "$prefix")"
}

case "${1:-}" in
  --create-prefix)
    state=${2:?state file}
    if [ -s "$state" ]; then remove_prefix "$(cat "$state")" || true; fi
    create_prefix >"$state"
    exit 0
    ;;
  --remove-prefix)
    state=${2:?state file}
    if [ -s "$state" ]; then remove_prefix "$(cat "$state")"; fi
    rm -f -- "$state"
    exit 0
    ;;
  --stop-server)
    if [ -n "${TOLVEX_WINE_PREFIX_FILE:-}" ] && [ -s "$TOLVEX_WINE_PREFIX_FILE" ]; then
      WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") "$wineserver" -k 2>/dev/null || true
      WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE") "$wineserver" -w 2>/dev/null || true
    fi
    exit 0
    ;;
  "")
    echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --create-prefix FILE | --remove-prefix FILE | --stop-server" >&2
    exit 2
    ;;
esac

if [ -z "${WINEPREFIX:-}" ] && [ -n "${TOLVEX_WINE_PREFIX_FILE:-}" ]; then
  if [ ! -s "$TOLVEX_WINE_PREFIX_FILE" ]; then
    echo "wine-run.sh: no prefix in $TOLVEX_WINE_PREFIX_FILE (run the prefix fixture first)" >&2
    exit 1
  fi
  WINEPREFIX=$(cat "$TOLVEX_WINE_PREFIX_FILE")
fi

if [ -n "${WINEPREFIX:-}" ]; then
  export WINEPREFIX
  exec env LC_ALL="$wine_locale" "$wine" "$@"
fi

# No prefix given: one for this call alone.
WINEPREFIX=$(create_prefix)
export WINEPREFIX
trap 'remove_prefix "$WINEPREFIX"' EXIT
run_wine "$@"
