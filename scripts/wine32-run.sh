#!/usr/bin/env bash
# Runs a Windows program of the 32-bit build (the one users get) under
# Debian's i386 Wine, inside the root of tests/tools/win32_root.sh, where
# qemu-i386 runs it. Same usage as wine-run.sh, which does the work in the
# root; the CMake toolchain of the 32-bit build names this as the emulator.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/tools/win32_root.sh" run \
  env TOLVEX_WINE=/usr/lib/wine/wine TOLVEX_WINESERVER=/usr/lib/wine/wineserver32 \
  "$here/wine-run.sh" "$@"
