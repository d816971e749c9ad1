#!/usr/bin/env bash
# Checks of the Debian package, one per call:
#
#   package_checks.sh build DEB_PATH_FILE SOURCE_DIR TREE [CONFIGURE_ARGS...]
#       Makes the package with cpack in TREE and writes its path to
#       DEB_PATH_FILE. With CONFIGURE_ARGS, TREE is first configured for the
#       prefix /usr and the program built there.
#   package_checks.sh CHECK DEB_PATH_FILE VERSION
#       CHECK is control, files, desktop_entry, starts or system_folder.
#   package_checks.sh refuses_other_prefix TREE SOURCE_DIR [CONFIGURE_ARGS...]
#       A tree with the prefix /usr/local must not give a package.
#
# Everything is unpacked into, and the program runs against, temporary
# folders; nothing is installed on this machine.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-package.XXXXXX")
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then
    kill -KILL "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

deb_from() {
  [ -s "$1" ] || fail "no package: $1 is missing (package.build makes it)"
  deb=$(cat "$1")
  [ -f "$deb" ] || fail "the package $deb named in $1 does not exist"
}

unpack() {
  root=$work/root
  dpkg-deb -x "$deb" "$root"
}

# The environment of one run of the installed program: its stores, caches
# and Qt's runtime folder all in $work, no display.
program_env() {
  mkdir -p "$work/system" "$work/home" "$work/config" "$work/cache"
  mkdir -p -m 0700 "$work/runtime"
  run_env=(env -i "PATH=$PATH" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
    "HOME=$work/home" "XDG_CONFIG_HOME=$work/config" "XDG_CACHE_HOME=$work/cache"
    "XDG_RUNTIME_DIR=$work/runtime")
}

hive=
# Waits until the registry hive holds the program's key, which start-up
# creates; fails when the program ends first or takes too long.
wait_for_hive() {
  local pid=$1 log=$2
  hive=$work/config/tolvex/HKEY_CURRENT_USER.reg
  for _ in $(seq 150); do
    if [ -f "$hive" ] && grep -qF '[HKEY_CURRENT_USER\Software\Tolvex]' "$hive"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the program ended during start-up"; }
    sleep 0.1
  done
  cat "$log" >&2
  fail "no registry key in $hive 15 s after start"
}

stop_program() {
  kill -TERM "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

check_build() {
  local output=$1 source_dir=$2 tree=$3
  shift 3
  if (($#)); then
    cmake -S "$source_dir" -B "$tree" "$@" -DCMAKE_INSTALL_PREFIX=/usr \
      -DTOLVEX_BUILD_GUI=ON -DBUILD_TESTING=OFF -DTOLVEX_BUILD_BENCHMARKS=OFF
    cmake --build "$tree" --target tolvex
  fi
  rm -f -- "$tree"/tolvex_*.deb "$output"
  (cd "$tree" && cpack -G DEB)
  local made=("$tree"/tolvex_*.deb)
  [ ${#made[@]} -eq 1 ] && [ -f "${made[0]}" ] || fail "cpack made no single tolvex_*.deb in $tree"
  echo "${made[0]}" >"$output"
  echo "Package: ${made[0]}"
}

check_control() {
  local version=$1 field
  local -A expected=([Package]=tolvex [Version]="$version" [Architecture]="$(dpkg --print-architecture)")
  for field in "${!expected[@]}"; do
    local value
    value=$(dpkg-deb -f "$deb" "$field")
    [ "$value" = "${expected[$field]}" ] || fail "$field is '$value', expected '${expected[$field]}'"
  done
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"

  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  # tdsodbc, the font and Qt's Chinese texts are named by hand; Qt, unixODBC
  # and the C++ runtime show that dpkg-shlibdeps ran.
  local names package
  names=$(sed 's/ *([^)]*)//g; s/ *, */\n/g' <<<"$depends")
  for package in tdsodbc fonts-wqy-microhei qt6-translations-l10n libqt6widgets6 libqt6core6 libodbc2 libstdc++6 libc6; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
  done
  # Every relation must hold on this machine, which has the build's
  # libraries: a wrong package name or an impossible version shows here.
  dpkg-checkbuilddeps -d "$depends" /dev/null || fail "Depends cannot be met on this machine: $depends"
}

check_files() {
  local listing
  listing=$(dpkg-deb -c "$deb")
  # Only files (directories aside): exactly these three.
  local files
  files=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | sort)
  local expected
  expected=$(printf '%s\n' ./usr/bin/tolvex ./usr/share/applications/tolvex.desktop \
    ./usr/share/icons/hicolor/256x256/apps/tolvex.png | sort)
  [ "$files" = "$expected" ] || fail "files in the package:
$files
expected:
$expected"
  grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/tolvex$' <<<"$listing" ||
    fail "/usr/bin/tolvex is not an executable owned by root: $(grep 'usr/bin/tolvex' <<<"$listing")"

  unpack
  file -b "$root/usr/bin/tolvex" | grep -q '^ELF .* executable' ||
    fail "/usr/bin/tolvex is no ELF program: $(file -b "$root/usr/bin/tolvex")"
  local icon
  icon=$(file -b "$root/usr/share/icons/hicolor/256x256/apps/tolvex.png")
  grep -q '^PNG image data, 256 x 256,' <<<"$icon" || fail "the icon is not a 256x256 PNG: $icon"
}

check_desktop_entry() {
  unpack
  local entry=$root/usr/share/applications/tolvex.desktop
  # Warnings and hints count too: the entry should be clean.
  local report
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  local line
  for line in 'Type=Application' 'Name[zh_CN]=数据库设定' 'Exec=tolvex' 'Icon=tolvex'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line $line"
  done
  grep -Eq '^Name=.+' "$entry" || fail "the desktop entry has no Name"
  grep -Eq '^Categories=.+;$' "$entry" || fail "the desktop entry has no Categories"
  # What it names must be in the package: the command on the PATH, the
  # icon in the theme every desktop falls back to.
  [ -x "$root/usr/bin/tolvex" ] || fail "Exec=tolvex, but /usr/bin/tolvex is not in the package"
  [ -f "$root/usr/share/icons/hicolor/256x256/apps/tolvex.png" ] || fail "Icon=tolvex, but no hicolor icon"
}

check_starts() {
  unpack
  program_env
  local log=$work/program.log
  "${run_env[@]}" "TOLVEX_SYSTEM_DIR=$work/system" "$root/usr/bin/tolvex" >"$log" 2>&1 &
  program_pid=$!
  wait_for_hive "$program_pid" "$log"
  sleep 2
  kill -0 "$program_pid" 2>/dev/null || { cat "$log" >&2; fail "the program did not stay up after start-up"; }
  stop_program
  # A clean start says nothing: a warning here (a picture missing from the
  # program's resources, a plugin not found) is a fault of the build.
  [ ! -s "$log" ] || { cat "$log" >&2; fail "the program printed the above while starting"; }
  # The user's registry is private to the user.
  [ "$(stat -c %a "$hive")" = 600 ] || fail "the hive file has mode $(stat -c %a "$hive"), expected 600"
  echo "Started, stayed up, made $hive"
}

# The package's compiled-in folder of sysconfig.ini must be /etc. Without
# TOLVEX_SYSTEM_DIR, start-up reads (never writes) the system file there;
# strace shows which path it opens.
check_system_folder() {
  unpack
  program_env
  local log=$work/program.log trace=$work/trace
  "${run_env[@]}" strace -f -qq -o "$trace" -e trace=open,openat -e signal=none \
    "$root/usr/bin/tolvex" >"$log" 2>&1 &
  program_pid=$!
  wait_for_hive "$program_pid" "$log"
  for _ in $(seq 100); do
    grep -q 'sysconfig\.ini"' "$trace" && break
    sleep 0.1
  done
  # strace ends with the program it traces.
  local traced
  traced=$(ps -o pid= --ppid "$program_pid" | head -n 1 | tr -d ' ')
  if [ -n "$traced" ]; then kill -TERM "$traced" 2>/dev/null || true; fi
  stop_program
  local opened
  opened=$(grep -o '"[^"]*sysconfig\.ini"' "$trace" | tr -d '"' | sort -u)
  [ "$opened" = /etc/sysconfig.ini ] || fail "the system file read at start-up is '${opened:-none}', expected /etc/sysconfig.ini"
}

check_refuses_other_prefix() {
  local tree=$1 source_dir=$2
  shift 2
  cmake -S "$source_dir" -B "$tree" "$@" -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DTOLVEX_BUILD_GUI=ON -DBUILD_TESTING=OFF -DTOLVEX_BUILD_BENCHMARKS=OFF >/dev/null
  rm -f -- "$tree"/tolvex_*.deb
  local output
  if output=$(cd "$tree" && cpack -G DEB 2>&1); then
    fail "cpack made a package from a tree with the prefix /usr/local: $output"
  fi
  grep -q '/usr/local/etc' <<<"$output" || fail "cpack failed, but not naming the wrong system folder: $output"
  compgen -G "$tree/tolvex_*.deb" >/dev/null && fail "a package was left in $tree"
  echo "Refused, as it should: the prefix /usr/local would give the system folder /usr/local/etc"
}

check=${1:?check}
shift
case "$check" in
  build) check_build "$@" ;;
  control | files | desktop_entry | starts | system_folder)
    deb_from "${1:?deb path file}"
    shift
    "check_$check" "$@"
    ;;
  refuses_other_prefix) check_refuses_other_prefix "$@" ;;
  *) fail "unknown check $check" ;;
esac
