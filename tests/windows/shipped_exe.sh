#!/usr/bin/env bash
# The 32-bit tests run the Tolvex.exe users download, not the build's own
# (the zip's is stripped):
#
#   shipped_exe.sh unpack ZIP EXE   unpacks the zip's Tolvex.exe to EXE
#   shipped_exe.sh check ZIP EXE    EXE is byte for byte the zip's Tolvex.exe,
#                                   and the zip matches its .sha256 file
#
# Both check; the second runs after the tests, so a run of anything else
# than the download fails.
set -euo pipefail
mode=${1:?unpack or check}
zip=${2:?zip}
exe=${3:?exe}

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] || fail "no $zip (the package tests' fixture makes it)"

if [ "$mode" = unpack ]; then
  mkdir -p "$(dirname "$exe")"
  unzip -p "$zip" Tolvex.exe >"$exe.part" || fail "no Tolvex.exe in $zip"
  mv -f -- "$exe.part" "$exe"
elif [ "$mode" != check ]; then
  fail "unknown mode $mode"
fi

zipped=$(unzip -p "$zip" Tolvex.exe | sha256sum | cut -d' ' -f1)
tested=$(sha256sum <"$exe" | cut -d' ' -f1)
[ "$zipped" = "$tested" ] || fail "$exe ($tested) is not the zip's Tolvex.exe ($zipped)"
(cd "$(dirname "$zip")" && sha256sum --check --strict "$(basename "$zip").sha256") ||
  fail "$zip does not match its SHA-256 file"
echo "Tolvex.exe $tested, from $(basename "$zip") as its SHA-256 file says"
