#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config dpkg-dev file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the window
  qt6-base-dev libgl-dev fonts-wqy-microhei
  # the connection: ODBC with the FreeTDS driver; tsql for comparisons
  unixodbc-dev unixodbc tdsodbc freetds-bin
  # a display for GUI tests, and hands and eyes for it
  xvfb xdotool x11-utils imagemagick
  # the Windows build, and Wine to test it
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64
  # fuzzing and measuring
  clang libclang-rt-14-dev hyperfine
  # the Debian package's checks (strace sees which system folder it reads), and
  # the start-up benchmark's window probe and instruction counts
  desktop-file-utils strace libx11-dev valgrind
  # Qt's own texts (context menus, OK, the file dialog) in Chinese, like the window
  qt6-translations-l10n
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
