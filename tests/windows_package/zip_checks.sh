#!/usr/bin/env bash
# Checks of the Windows download, one per call:
#
#   zip_checks.sh build ZIP TREE
#       Makes ZIP (and ZIP.sha256) with cpack in the build tree TREE.
#   zip_checks.sh CHECK ZIP SOURCE_DIR VERSION i386|x86-64
#       CHECK is files, checksum, executable or texts.
#
# The zip is read and unpacked in a temporary folder only.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-zip.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

check_build() {
  local zip=$1 tree=$2
  rm -f -- "$zip" "$zip.sha256"
  (cd "$tree" && cpack -G ZIP)
  [ -f "$zip" ] || fail "cpack made no $zip"
  [ -f "$zip.sha256" ] || fail "cpack made no $zip.sha256"
  echo "Made $zip"
}

# Exactly the program and its three texts, at the top: no folder, so that
# Explorer's "Extract all" does not nest one folder in another.
check_files() {
  local names expected
  names=$(unzip -Z1 "$zip" | sort)
  expected=$(printf '%s\n' LICENSE README.txt THIRD-PARTY-NOTICES Tolvex.exe | sort)
  [ "$names" = "$expected" ] || fail "the zip holds:
$names
expected:
$expected"
  unzip -tq "$zip" >/dev/null || fail "the zip is damaged: $(unzip -tq "$zip" 2>&1)"
}

# One line naming the zip by its own name, in the format sha256sum -c
# reads, and its sum right.
check_checksum() {
  local sums=$zip.sha256 name
  name=$(basename "$zip")
  [ -f "$sums" ] || fail "no $sums"
  grep -Eqx "[0-9a-f]{64}  $(sed 's/[.]/[.]/g' <<<"$name")" "$sums" ||
    fail "$sums is not one line '<sha256>  $name': $(cat "$sums")"
  [ "$(wc -l <"$sums")" -eq 1 ] || fail "$sums has more than one line"
  (cd "$(dirname "$zip")" && sha256sum --check --strict --quiet "$(basename "$sums")") ||
    fail "the sum in $sums does not match $name"
}

# The executable as users get it: what the build's own check asks (format,
# DLLs, manifest), no debug sections or symbols, and the version resource
# of this version.
check_executable() {
  local exe=$work/Tolvex.exe triplet
  unzip -q "$zip" Tolvex.exe -d "$work" || fail "no Tolvex.exe in the zip"
  "$source_dir/tests/windows/check_exe.sh" "$exe" "$arch" >/dev/null || fail "$("$source_dir/tests/windows/check_exe.sh" "$exe" "$arch")"
  case "$arch" in
    i386) triplet=i686-w64-mingw32 ;;
    x86-64) triplet=x86_64-w64-mingw32 ;;
    *) fail "unknown architecture $arch" ;;
  esac
  local debug
  debug=$("$triplet-objdump" -h "$exe" | awk '$2 ~ /^\.debug/ {print $2}')
  [ -z "$debug" ] || fail "Tolvex.exe has debug sections: $debug"
  local headers
  headers=$("$triplet-objdump" -p "$exe")
  grep -q '^[[:space:]]*symbols stripped$' <<<"$headers" || fail "Tolvex.exe carries its symbol table"
  local strings
  strings=$("$triplet-strings" -el "$exe")
  grep -qx "$version.0" <<<"$strings" || fail "the version resource does not say $version.0"
}

# LICENSE and THIRD-PARTY-NOTICES are the source tree's with CRLF line ends;
# README.txt is UTF-8 with a byte order mark and CRLF line ends (what
# Notepad of Windows 7 needs), in both languages, and says what a user
# needs to know.
check_texts() {
  unzip -q "$zip" LICENSE THIRD-PARTY-NOTICES README.txt -d "$work" || fail "the zip lacks one of the texts"
  local name
  for name in LICENSE THIRD-PARTY-NOTICES README.txt; do
    [ -s "$work/$name" ] || fail "$name is empty"
    # Every line, the last one included, ends in CRLF.
    [ "$(tail -c 2 "$work/$name" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name does not end in CRLF"
    if grep -q $'[^\r]$\|^$' "$work/$name"; then fail "$name has lines without CRLF"; fi
  done
  for name in LICENSE THIRD-PARTY-NOTICES; do
    [ "$(head -c 3 "$work/$name" | od -An -tx1 | tr -d ' ')" != efbbbf ] || fail "$name starts with a byte order mark"
    tr -d '\r' <"$work/$name" | cmp -s - "$source_dir/$name" || fail "$name in the zip differs from the source tree's"
  done

  local readme=$work/README.txt
  [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "README.txt is not valid UTF-8"
  local phrase
  for phrase in "Tolvex.exe" "$version" 'HKEY_CURRENT_USER\Software\Tolvex' sysconfig.ini 'C:\Windows\SysWOW64' \
    'regedit /s HKEY_CURRENT_USER.reg' '~/.config/tolvex/HKEY_CURRENT_USER.reg' 'needs no installation' \
    '无需安装' '设定保存在哪里' '导入 Linux 版的设定' LICENSE THIRD-PARTY-NOTICES \
    '服务器列表' 'Alt+Down or F4' 'UDP port 1434'; do
    grep -qF -- "$phrase" "$readme" || fail "README.txt does not say '$phrase'"
  done
}

check=${1:?check}
zip=${2:?zip}
case "$check" in
  build) check_build "$zip" "${3:?build tree}" ;;
  files | checksum | executable | texts)
    source_dir=${3:?source dir}
    version=${4:?version}
    arch=${5:?architecture}
    [ -f "$zip" ] || fail "no $zip (package.zip_build makes it)"
    "check_$check"
    ;;
  *) fail "unknown check $check" ;;
esac
