#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset linux
cmake --build --preset linux
ctest --preset linux

# ---------------------------------------------------------------- fuzz
# The libFuzzer targets (clang, ASan, UBSan), built in their own preset.
# Each first runs the inputs of faults found before (fuzz/regressions/), then
# fuzzes for a bounded time from a copy of its seed corpus, so the repository
# is never written. TOLVEX_FUZZ_SECONDS sets the time per target.
(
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
)

# ---------------------------------------------------------------- windows
# The Windows build with mingw-w64. windows-x86 is Tolvex.exe as users get it
# (32-bit); it is built and its executable checked, but cannot run here.
# windows-x64 is the same code, whose tests run under Wine (wine64): CTest
# makes a fresh prefix for the run in a temporary folder and removes it.
(
  cmake --preset windows-x86
  cmake --build --preset windows-x86
  ctest --test-dir build/windows-x86 --output-on-failure
  cmake --preset windows-x64
  cmake --build --preset windows-x64
  ctest --preset windows-x64
)

# ---------------------------------------------------------------- package
# The Debian package. ctest above made it (package.build, in a build tree
# with the prefix /usr, so the program's system folder is /etc) and checked
# it from a scratch root (package.*); this shows where it is and what it
# depends on.
(
  deb=$(cat build/linux/tests/package/deb-path)
  echo "Debian package: $deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends
)
