#!/usr/bin/env bash
# DLL planting: odbc32.dll and msimg32.dll left beside Tolvex.exe (as a web
# page may leave them in Downloads) must never be loaded. Wine is told to
# prefer a DLL of those names found on the search path over its own, as
# Windows would ("n,b"). Each planted copy leaves a mark file when loaded.
#
# First the control: a program that imports both by name loads both from
# its folder, so the test can see a plant at all. Then Tolvex.exe, copied
# into a folder with the plants, starts, paints its logo, tests a connection
# against the TDS server, saves to the registry (so the connection did go
# through the system's driver manager) and closes: no mark may appear.
# Usage: planted_dlls.sh WINE_RUN TOLVEX_EXE PLANTED_DLL PROBE_EXE
# Runs inside with-display.sh and with-tds-servers.sh, in the test run's prefix.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../tools/window_checks.sh"
wine_run=$1
program=$2
planted=$3
probe=$4

fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pid=
key='HKCU\Software\Tolvex'
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  "$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# plant FOLDER: the two DLLs beside whatever runs from FOLDER.
plant() {
  mkdir -p "$1"
  cp "$planted" "$1/odbc32.dll"
  cp "$planted" "$1/msimg32.dll"
}
# The marks in FOLDER, in lower case: the loader may spell a DLL as the
# importer did.
marks() { { (cd "$1" && ls -- *.loaded 2>/dev/null) || true; } | tr '[:upper:]' '[:lower:]' | sort; }

export WINEDLLOVERRIDES="mscoree,mshtml=;odbc32,msimg32=n,b"

plant "$work/probe"
cp "$probe" "$work/probe/probe.exe"
"$wine_run" "$work/probe/probe.exe" || true
found=$(marks "$work/probe")
[ "$found" = "$(printf '%s\n' msimg32.dll.loaded odbc32.dll.loaded)" ] ||
  fail "the control program did not load both planted DLLs (marks: ${found:-none}): this test cannot see a plant"
echo "control: a program importing them by name loads both planted DLLs"

plant "$work/app"
cp "$program" "$work/app/Tolvex.exe"
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
"$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
"$wine_run" reg add "$key" /v server /d "127.0.0.1,${TOLVEX_TDS_ACCEPT_PORT:?run through with-tds-servers.sh}" /f >/dev/null
"$wine_run" reg add "$key" /v dbname /d erp /f >/dev/null
"$wine_run" reg add "$key" /v login /d sa /f >/dev/null
"$wine_run" reg add "$key" /v pass /d secret /f >/dev/null

"$wine_run" "$work/app/Tolvex.exe" &
pid=$!
window=$(wine_window_of "$pid") || fail "no window captioned 数据库设定 (or Tolvex.exe ended before it showed)"
wine_client_area "$window"
sleep 2 # let the controls and the logo paint

click 40 240 57 25 # 测试
wait_for_message "the click on 测试"
dismiss_message
no_marks() {
  found=$(marks "$work/app")
  [ -z "$found" ] || fail "Tolvex.exe loaded a planted DLL from its own folder: $(echo $found)"
}
no_marks

# Save is enabled only after a good test; the save writes loguser.
click 128 240 57 25 # 保存
for _ in $(seq 50); do
  "$wine_run" reg query "$key" /v loguser >/dev/null 2>&1 && break
  sleep 0.2
done
"$wine_run" reg query "$key" /v loguser >/dev/null 2>&1 ||
  fail "no save after the test: the connection through the system's odbc32 did not succeed"

click 216 240 57 25 # 关闭
expect_closed 10
no_marks
echo "PASS: no planted DLL was loaded"
