#!/usr/bin/env bash
# Checks a built Tolvex.exe: the architecture asked for, nothing but Windows'
# own DLLs (the C++ and GCC runtimes and winpthread are linked in), and the
# manifest's promises: common controls 6, DPI awareness, no requested
# execution level (which would turn off file and registry virtualisation).
# Usage: check_exe.sh TOLVEX_EXE i386|x86-64
set -euo pipefail
exe=$1
arch=$2
fail() { echo "FAIL: $exe: $*"; exit 1; }

case "$arch" in
  i386) objdump=i686-w64-mingw32-objdump; format=pei-i386 ;;
  x86-64) objdump=x86_64-w64-mingw32-objdump; format=pei-x86-64 ;;
  *) echo "usage: check_exe.sh EXE i386|x86-64" >&2; exit 2 ;;
esac

headers=$("$objdump" -p "$exe")
grep -q "file format $format" <<<"$headers" || fail "not $format"
grep -qE "^Subsystem[[:space:]]+0*2[[:space:]]" <<<"$headers" || fail "not a GUI program"

system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msimg32.dll msvcrt.dll odbc32.dll ole32.dll user32.dll "
while read -r dll; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ "$system_dlls" == *" $lower "* ]] || fail "needs $dll, which a clean Windows does not have"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

grep -aq 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$exe" || fail "no common controls 6 in the manifest"
grep -aq '<dpiAware>true</dpiAware>' "$exe" || fail "not DPI aware"
if grep -aqE '<([a-z0-9]+:)?(trustInfo|requestedExecutionLevel)' "$exe"; then
  fail "the manifest requests an execution level"
fi
echo "PASS: $exe"
