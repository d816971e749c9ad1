#!/usr/bin/env bash
# Checks of the Debian package, one per call:
#
#   package_checks.sh build DEB_PATH_FILE SOURCE_DIR TREE [CONFIGURE_ARGS...]
#       Makes the package with cpack in TREE and writes its path to
#       DEB_PATH_FILE. With CONFIGURE_ARGS, TREE is first configured for the
#       prefix /usr and the program built there.
#   package_checks.sh CHECK DEB_PATH_FILE VERSION SOURCE_DIR APPSTREAM_ID
#       CHECK is control, files, desktop_entry, starts, system_folder,
#       lintian, hardening, appstream, manual, documents or elevation; VERSION is the package's
#       (upstream version and Debian revision).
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
    cmake --build "$tree" --target tolvex tolvex-save-sysconfig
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
  [ "$(dpkg-deb -f "$deb" Homepage)" ] || fail "no Homepage"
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
  # tdsodbc, the font, Qt's Chinese texts and pkexec are named by hand; Qt,
  # unixODBC and the C++ runtime show that dpkg-shlibdeps ran.
  local names package
  names=$(sed 's/ *([^)]*)//g; s/ *, */\n/g' <<<"$depends")
  for package in tdsodbc fonts-wqy-microhei qt6-translations-l10n pkexec libqt6widgets6 libqt6core6 libodbc2 libstdc++6 libc6; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
  done
  # Every relation must hold on this machine, which has the build's
  # libraries: a wrong package name or an impossible version shows here.
  dpkg-checkbuilddeps -d "$depends" /dev/null || fail "Depends cannot be met on this machine: $depends"

  # The system group of the readers of /etc/sysconfig.ini: made on
  # configure, never removed (there is no postrm).
  local control=$work/control
  rm -rf "$control"
  dpkg-deb -e "$deb" "$control"
  [ -x "$control/postinst" ] || fail "no executable postinst"
  grep -q 'groupadd --system tolvex' "$control/postinst" || fail "the postinst does not make the group tolvex"
  [ ! -e "$control/postrm" ] && [ ! -e "$control/prerm" ] || fail "a maintainer script that may remove the group tolvex"
  sh -n "$control/postinst" || fail "the postinst is no valid shell script"
}

check_files() {
  local listing
  listing=$(dpkg-deb -c "$deb")
  # Only files (directories aside): exactly these.
  local files
  files=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | sort)
  local expected
  expected=$(printf '%s\n' ./usr/bin/tolvex ./usr/share/applications/tolvex.desktop \
    ./usr/share/icons/hicolor/256x256/apps/tolvex.png ./usr/libexec/tolvex/tolvex-save-sysconfig \
    ./usr/share/polkit-1/actions/org.tolvex.sysconfig.policy \
    ./usr/share/doc/tolvex/copyright ./usr/share/doc/tolvex/changelog.Debian.gz \
    ./usr/share/doc/tolvex/THIRD-PARTY-NOTICES ./usr/share/doc/tolvex/administration.md.gz \
    ./usr/share/man/man1/tolvex.1.gz \
    ./usr/share/lintian/overrides/tolvex "./usr/share/metainfo/$appstream_id.metainfo.xml" | sort)
  [ "$files" = "$expected" ] || fail "files in the package:
$files
expected:
$expected"
  local program
  for program in usr/bin/tolvex usr/libexec/tolvex/tolvex-save-sysconfig; do
    grep -Eq "^-rwxr-xr-x root/root .* \./$program\$" <<<"$listing" ||
      fail "/$program is not an executable owned by root: $(grep "$program" <<<"$listing")"
  done
  local others
  others=$(awk '$1 !~ /^d/ && $NF != "./usr/bin/tolvex" && $NF != "./usr/libexec/tolvex/tolvex-save-sysconfig" && $1 != "-rw-r--r--" {print}' <<<"$listing")
  [ -z "$others" ] || fail "data files that are not mode 0644: $others"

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
  # A desktop in Chinese finds it by Chinese words too.
  LC_ALL=C.UTF-8 grep -qP '^Keywords\[zh_CN\]=.*\p{Han}.*;$' "$entry" ||
    fail "the desktop entry has no Chinese keywords (Keywords[zh_CN])"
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

# Lintian as a Debian maintainer runs it: any error or warning fails (the
# package's overrides, each with its reason, are honoured); infos are shown.
check_lintian() {
  local args=(--fail-on error,warning --display-level '>=info')
  # Lintian refuses root unless told; the package is only read.
  if [ "$(id -u)" -eq 0 ]; then args+=(--allow-root); fi
  local report
  report=$(lintian "${args[@]}" "$deb" 2>&1) || fail "lintian:
$report"
  # Some hardening tags are only of level info (no BIND_NOW, no fortified
  # calls), which --fail-on lets through: any of them fails here.
  local hardening
  hardening=$(grep -E '^[A-Z]: [^ ]+: hardening-' <<<"$report" || true)
  [ -z "$hardening" ] || fail "lintian finds programs built without hardening:
$hardening"
  echo "${report:-lintian: nothing to report}"
}

# The hardening of both programs, read from their ELF headers: what lintian
# checks and the stack protector, which it no longer does.
check_hardening() {
  unpack
  local program path headers dynamic segments symbols
  for program in usr/bin/tolvex usr/libexec/tolvex/tolvex-save-sysconfig; do
    path=$root/$program
    headers=$(readelf -h "$path")
    dynamic=$(readelf -d "$path")
    segments=$(readelf -lW "$path")
    symbols=$(readelf --dyn-syms -W "$path")
    grep -Eq '^ *Type: +DYN ' <<<"$headers" && grep -Eq '\(FLAGS_1\).* PIE' <<<"$dynamic" ||
      fail "/$program is not a position-independent executable"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "/$program has no read-only relocations (RELRO)"
    grep -Eq '\(FLAGS\).* BIND_NOW|\(BIND_NOW\)' <<<"$dynamic" ||
      fail "/$program resolves its symbols lazily (no BIND_NOW), so RELRO leaves its GOT writable"
    grep -Eq 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$segments" || fail "/$program has an executable stack"
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "/$program is built without the stack protector"
    # __*_chk, or __open_2 and its kin: what only the fortified headers call.
    grep -Eq ' __[a-z0-9_]+_(chk|2)(@|$)' <<<"$symbols" || fail "/$program calls no fortified C library function"
    echo "/$program: PIE, full RELRO with BIND_NOW, non-executable stack, stack protector, fortified calls"
  done
}

# The AppStream metadata: valid for appstreamcli (warnings fail too; the
# screenshot cannot be fetched here), and saying what software centres show.
check_appstream() {
  local version=$1 source_dir=$2
  unpack
  local metainfo=$root/usr/share/metainfo/$appstream_id.metainfo.xml
  [ -f "$metainfo" ] || fail "no $metainfo"
  local report
  report=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate:
$report"
  echo "$report"

  xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
  [ "$(xpath 'string(/component/id)')" = "$appstream_id" ] || fail "the id is not $appstream_id"
  local lang summary
  for lang in "" zh-CN; do
    if [ -z "$lang" ]; then
      summary=$(xpath 'string(/component/summary[not(@xml:lang)])')
    else
      summary=$(xpath "string(/component/summary[@xml:lang='$lang'])")
    fi
    [ -n "$summary" ] || fail "no summary for '${lang:-the default language}'"
  done
  # The Chinese summary is in Chinese, not a copy of the English one.
  LC_ALL=C.UTF-8 grep -qP '\p{Han}' <<<"$(xpath "string(/component/summary[@xml:lang='zh-CN'])")" ||
    fail "the zh-CN summary has no Chinese characters"
  [ "$(xpath 'string(/component/releases/release[1]/@version)')" = "${version%-*}" ] ||
    fail "the newest release is not ${version%-*}"
  local desktop_id
  desktop_id=$(xpath "string(/component/launchable[@type='desktop-id'])")
  [ -f "$root/usr/share/applications/$desktop_id" ] || fail "the launchable '$desktop_id' is not in the package"
  [ "$(xpath 'string(/component/url[@type="homepage"])')" = "$(dpkg-deb -f "$deb" Homepage)" ] ||
    fail "the homepage differs from the package's Homepage field"

  # The screenshot is the README's, at its real size.
  local image width height
  image=$(xpath "string(/component/screenshots/screenshot[@type='default']/image)")
  [[ "$image" == https://*/screenshot-linux.png ]] || fail "the screenshot is '$image', not an https URL of screenshot-linux.png"
  width=$(xpath "string(/component/screenshots/screenshot[@type='default']/image/@width)")
  height=$(xpath "string(/component/screenshots/screenshot[@type='default']/image/@height)")
  grep -q "^PNG image data, $width x $height," <<<"$(file -b "$source_dir/docs/screenshot-linux.png")" ||
    fail "the screenshot is declared $width x $height, but docs/screenshot-linux.png is $(file -b "$source_dir/docs/screenshot-linux.png")"
}

# The manual: compressed without a time stamp, formatted without a single
# warning, and saying what an administrator looks it up for.
check_manual() {
  local version=$1
  unpack
  local page=$root/usr/share/man/man1/tolvex.1.gz
  gzip -t "$page" || fail "$page is not a good gzip file"
  # Bytes 4-7 of a gzip header are its time stamp; -n leaves them zero.
  [ "$(od -An -tx1 -j4 -N4 "$page" | tr -d ' ')" = 00000000 ] || fail "$page carries a time stamp"
  local text warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports: $warnings"
  # Joined into one line: the formatter hyphenates long words.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=2000 man -E UTF-8 -l "$page" 2>/dev/null | tr -s ' \n' '  ')
  local phrase
  for phrase in 'tolvex - record and test' "tolvex ${version%-*}" TOLVEX_SYSTEM_DIR /etc/sysconfig.ini \
    HKEY_CURRENT_USER.reg XDG_CONFIG_HOME 'mode 0600' 'mode 0640' 'group tolvex' 'regedit /s' \
    'Alt+Down or F4' 'UDP port 1434' 'a broadcast to 255.255.255.255' 'requires encryption' 'not dumpable' \
    'the driver said:' '1024 instances' \
    /usr/share/doc/tolvex/administration.md.gz; do
    grep -qF -- "$phrase" <<<"$text" || fail "the manual does not say '$phrase'"
  done
  # What the manual points to is in the package; it names no README, which
  # the package does not carry.
  [ -f "$root/usr/share/doc/tolvex/administration.md.gz" ] ||
    fail "the manual names /usr/share/doc/tolvex/administration.md.gz, which the package lacks"
  if grep -qi 'readme' <<<"$text"; then fail "the manual names a README, which the package does not carry"; fi
}

# The documentation folder: the licence as LICENSE has it, in the
# machine-readable copyright format; the changelog of this very version;
# the notices of others' software.
check_documents() {
  local version=$1 source_dir=$2
  unpack
  local doc=$root/usr/share/doc/tolvex
  head -n 1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  local copyright_line license_text
  copyright_line=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
  grep -qxF "Copyright: $copyright_line" "$doc/copyright" || fail "the copyright file lacks 'Copyright: $copyright_line'"
  # The stand-alone License paragraph, indentation and " ." undone, is
  # LICENSE from the line after its copyright on.
  license_text=$(awk '/^License: Expat$/ {n++; next} n == 2 && /^ / {sub(/^ /, ""); if ($0 == ".") $0 = ""; print}' "$doc/copyright")
  [ "$license_text" = "$(sed '1,/^Copyright (c)/d' "$source_dir/LICENSE" | sed '/./,$!d')" ] ||
    fail "the licence text in the copyright file differs from LICENSE"

  local changelog=$work/changelog
  gzip -dc "$doc/changelog.Debian.gz" >"$changelog" || fail "changelog.Debian.gz is no gzip file"
  [ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
    fail "the newest changelog entry is $(dpkg-parsechangelog -l "$changelog" -S Version), not $version"
  cmp -s "$doc/THIRD-PARTY-NOTICES" "$source_dir/THIRD-PARTY-NOTICES" ||
    fail "THIRD-PARTY-NOTICES in the package differs from the source tree's"

  # The administrator's notes: the tree's, whole, and saying what an
  # administrator looks them up for.
  local notes=$work/administration.md
  gzip -dc "$doc/administration.md.gz" >"$notes" || fail "administration.md.gz is no gzip file"
  cmp -s "$notes" "$source_dir/docs/administration.md" ||
    fail "administration.md.gz in the package differs from docs/administration.md"
  local phrase
  for phrase in /etc/sysconfig.ini HKEY_CURRENT_USER.reg 'group `tolvex`' .tolvex-lock \
    tolvex-save-sysconfig org.tolvex.sysconfig.save 'tolvex: <file, key or server as typed>: <reason>' \
    'regedit /s HKEY_CURRENT_USER.reg' 'c:\window\system32\sysconfig.ini' 'certificate is not checked' \
    'Encryption = require' 'non-dumpable' '1,024 instances' 'the driver said:'; do
    grep -qF -- "$phrase" "$notes" || fail "administration.md does not say '$phrase'"
  done
}

# The save of the system file for an operator who may not write it: the
# polkit action names the helper the package ships (the program names it
# from the same CMake variable), and the helper, started directly by an
# ordinary user, refuses and writes nothing. (tests/elevation runs the whole
# way through pkexec.)
check_elevation() {
  unpack
  local helper=/usr/libexec/tolvex/tolvex-save-sysconfig
  local policy=$root/usr/share/polkit-1/actions/org.tolvex.sysconfig.policy
  local line
  for line in '<action id="org.tolvex.sysconfig.save">' \
    "<annotate key=\"org.freedesktop.policykit.exec.path\">$helper</annotate>" \
    '<allow_any>auth_admin</allow_any>' '<allow_inactive>auth_admin</allow_inactive>' \
    '<allow_active>auth_admin</allow_active>' \
    '<message>Authentication is required to save the database settings in /etc/sysconfig.ini</message>' \
    '<message xml:lang="zh_CN">需要管理员认证才能将数据库设定写入 /etc/sysconfig.ini</message>'; do
    grep -qF "$line" "$policy" || fail "the polkit action lacks $line"
  done

  local scratch=$work/scratch output status=0
  mkdir -p "$scratch"
  chmod 0755 "$work" "$scratch"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
  output=$(cd "$scratch" && "${as_user[@]}" env -i PKEXEC_UID=65534 "$root$helper" </dev/null 2>&1) || status=$?
  [ "$status" -eq 3 ] || fail "the helper run by an ordinary user ended with $status: $output"
  [ "$output" = "This helper writes the system file only when run by pkexec" ] ||
    fail "the helper run by an ordinary user said: $output"
  echo "The action names $helper; run directly, it refuses: $output"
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
  control | files | desktop_entry | starts | system_folder | lintian | hardening | appstream | manual | documents | elevation)
    deb_from "${1:?deb path file}"
    # The AppStream id names the metadata file: files and appstream need it.
    appstream_id=${4:?AppStream id}
    "check_$check" "${2:?version}" "${3:?source dir}"
    ;;
  refuses_other_prefix) check_refuses_other_prefix "$@" ;;
  *) fail "unknown check $check" ;;
esac
