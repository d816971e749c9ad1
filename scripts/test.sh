#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux
# build's CTest suites, the unit and store suites under the sanitizers, the Windows build's tests under Wine (64-bit, and the 32-bit
# program users get under emulation), a bounded run of
# each fuzz target, and the checks of the Debian package and the Windows
# download. Every suite runs even when an
# earlier one failed; the last line sums them up (scripts/summary.sh).
#
# Usage: scripts/test.sh [SUITE...]
# With no SUITE every suite runs, else only those named (in the order below,
# whatever the order given); --list names the suites.
set -uo pipefail
cd "$(dirname "$0")/.."

# In the order they run: windows32 compares its window with the one the
# windows suite saw, and package packs the builds of the others.
suites=(linux asan windows windows32 fuzz package)
list_suites() {
  echo "Usage: scripts/test.sh [SUITE...]; with no SUITE, every suite."
  echo "Suites: ${suites[*]}"
}
selected=" "
for name in "$@"; do
  case $name in
  -h | --help | --list) list_suites; exit 0 ;;
  esac
  case " ${suites[*]} " in
  *" $name "*) selected+="$name " ;;
  *) { echo "No suite named '$name'."; list_suites; } >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || selected=" ${suites[*]} "

. scripts/summary.sh
scripts/setup.sh || exit 1
# Every command the suites call, before any of them runs: a missing install
# step stops the run here, by name, rather than deep inside a suite.
. scripts/requirements.sh
if ! missing=$(missing_commands); then
  echo "Missing commands after scripts/setup.sh:"
  echo "$missing" | sed 's/^/  /'
  echo "Tests: 0 passed, 1 failed"
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary_reset

# Runs one suite in a subshell that stops at its first failing command, and
# adds what it printed to the count.
suite() {
  local name=$1 rc
  shift
  ( set -e; "$@" ) 2>&1 | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  summary_add "$name" "$rc" "$logs/$name.log"
}

# ---------------------------------------------------------------- linux
# Unit and store tests, the window on Qt's offscreen platform, the real
# program on virtual displays it starts itself, and faults. The package's
# tests (label package) run in the package suite.
linux() {
  cmake --preset linux
  cmake --build --preset linux
  ctest --preset linux -j2 -LE package
}

# ---------------------------------------------------------------- asan
# The unit and store suites again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (no window, no end-to-end tests): a memory or
# undefined-behaviour fault fails its test.
asan() {
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
}

# ---------------------------------------------------------------- windows
# The Windows build with mingw-w64, 64-bit: the same code as the program
# users get, whose tests run under Wine (wine64). CTest makes a fresh prefix
# for the run in a temporary folder and removes it.
windows() {
  cmake --preset windows-x64
  cmake --build --preset windows-x64
  ctest --preset windows-x64
}

# ---------------------------------------------------------------- windows32
# Tolvex.exe as users get it (32-bit, unpacked from the download) and the
# 32-bit store and connection tests, under Debian's i386 Wine emulated by
# qemu-i386 in a root of its own (made once under build/win32-root, see
# tests/tools/win32_root.sh). Its window is compared with the 64-bit one's,
# so this runs after the windows suite.
windows32() {
  cmake --preset windows-x86
  cmake --build --preset windows-x86
  ctest --test-dir build/windows-x86 --output-on-failure -LE package
}

# ---------------------------------------------------------------- fuzz
# The libFuzzer targets (clang, ASan, UBSan), built in their own preset.
# Each first runs the inputs of faults found before (fuzz/regressions/), then
# fuzzes for a bounded time from a copy of its seed corpus, so the repository
# is never written. TOLVEX_FUZZ_SECONDS sets the time per target.
fuzz() {
  fuzz_seconds=${TOLVEX_FUZZ_SECONDS:-20}
  cmake --preset fuzz
  cmake --build --preset fuzz --target fuzzers
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  artifacts=build/fuzz/artifacts
  mkdir -p "$artifacts"
  for corpus in fuzz/corpus/*/; do
    target=$(basename "$corpus")
    fuzzer=build/fuzz/fuzz/$target
    regressions=fuzz/regressions/$target
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
      echo "== $target: regression inputs"
      "$fuzzer" "$regressions"/*
    fi
    echo "== $target: fuzzing for ${fuzz_seconds}s"
    mkdir "$work/$target"
    cp "$corpus"* "$work/$target/"
    # A crashing input is kept in build/fuzz/artifacts/ for a regression file.
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work/$target"
  done
}

# ---------------------------------------------------------------- package
# What users get, made with cpack and checked by the CTest tests labelled
# package. The Debian package (in a build tree with the prefix /usr, so the
# program's system folder is /etc): control fields, files, lintian, the
# AppStream metadata (appstreamcli), the manual, the documentation folder,
# and the program started from a scratch root. The Windows download from the
# windows-x86 build: the zip's files, its SHA-256 file, the stripped
# executable and the texts. Both builds are already there when the suites
# above ran; configuring and building again costs nothing then.
package() {
  cmake --preset linux
  cmake --build --preset linux
  ctest --preset linux -j2 -L package
  cmake --preset windows-x86
  cmake --build --preset windows-x86
  ctest --test-dir build/windows-x86 --output-on-failure -L package
  deb=$(cat build/linux/tests/package/deb-path)
  echo "Debian package: $deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends
  zip=$(ls -t build/windows-x86/Tolvex-*-win32.zip | head -n 1)
  echo "Windows download: $zip"
  unzip -l "$zip"
  cat "$zip.sha256"
}

for name in "${suites[@]}"; do
  case $selected in *" $name "*) suite "$name" "$name" ;; esac
done
summary_report
