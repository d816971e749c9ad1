#!/usr/bin/env bash
# Checks a built Tolvex.exe: the architecture asked for, nothing but Windows'
# own DLLs (the C++ and GCC runtimes and winpthread are linked in), and of
# those only the ones Windows never looks for beside the executable, the
# randomised address space and non-executable data the system offers, and
# the manifest's promises: common controls 6, DPI awareness, no requested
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

# Imports are loaded before the program's first line runs, from the
# executable's folder first unless the DLL is one of the system's known DLLs
# (or, for comctl32, taken from the side-by-side store by the manifest).
# odbc32 and msimg32 are neither: a copy planted beside the program would
# run, so the program loads the first from the system folder itself and
# does without the second.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll user32.dll ws2_32.dll "
plantable=" msimg32.dll odbc32.dll "
while read -r dll; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ "$plantable" == *" $lower "* ]] && fail "imports $dll, which Windows looks for beside the executable first"
  [[ "$system_dlls" == *" $lower "* ]] || fail "needs $dll, which a clean Windows does not have"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# Randomised addresses need the relocations kept; 64-bit programs can take
# addresses above 4 GiB too.
protections="DYNAMIC_BASE NX_COMPAT"
[ "$arch" = x86-64 ] && protections+=" HIGH_ENTROPY_VA"
characteristics=$(sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' <<<"$headers" | sed '1d;$d')
for protection in $protections; do
  grep -qw "$protection" <<<"$characteristics" || fail "built without $protection"
done
if sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -q 'relocations stripped'; then
  fail "its relocations are stripped, so it cannot be loaded at a random address"
fi

grep -aq 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$exe" || fail "no common controls 6 in the manifest"
grep -aq '<dpiAware>true</dpiAware>' "$exe" || fail "not DPI aware"
if grep -aqE '<([a-z0-9]+:)?(trustInfo|requestedExecutionLevel)' "$exe"; then
  fail "the manifest requests an execution level"
fi
echo "PASS: $exe"
