#!/usr/bin/env bash
# The 32-bit Windows program runs here through Debian's i386 Wine, emulated
# by a statically linked qemu-i386 from bookworm-backports. Every i386
# package lives in a Debian root of its own under build/, never on the host:
# there, wine32 would turn the 64-bit test prefixes into WoW64 ones.
#
#   win32_root.sh make
#       Makes the root once (debootstrap) and reuses it; it is made again
#       when the package list below changes. Needs root and the package
#       registry.
#   win32_root.sh register STATE_FILE
#       Registers qemu-i386 for i386 programs with binfmt_misc unless a
#       handler of ours already is; the file records what to undo. A handler
#       that was there before is left as it was (ours comes first while it
#       is registered).
#   win32_root.sh unregister STATE_FILE
#       Undoes what register did.
#   win32_root.sh run COMMAND [ARGS...]
#       Runs a command inside the root, in a private mount namespace where
#       /tmp, /dev, /proc, /sys and the project's tree are the host's own
#       (same paths, so Wine prefixes, build outputs and the display's socket
#       are found where the host's scripts put them). The network, processes
#       and X server are shared with the host.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
root=${TOLVEX_WIN32_ROOT:-$project/build/win32-root}
mirror=${TOLVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
handler=tolvex-i386
binfmt=/proc/sys/fs/binfmt_misc

# What the root holds; a change here makes the root again.
packages=(
  wine32:i386 wine32-preloader:i386
  libodbc2:i386 tdsodbc:i386 odbcinst
  locales fonts-wqy-microhei fonts-wine
)
backports=(qemu-user)
recipe="bookworm minbase | ${packages[*]} | bookworm-backports: ${backports[*]} | zh_CN.UTF-8"

die() { echo "win32_root.sh: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || die "needs root ($1)"; }

# The statically linked emulator inside the root.
qemu_path() {
  local candidate
  for candidate in usr/bin/qemu-i386 usr/bin/qemu-i386-static; do
    if [ -x "$root/$candidate" ] && file -L "$root/$candidate" | grep -Eq 'statically linked|static-pie linked'; then
      echo "$root/$candidate"
      return
    fi
  done
  return 1
}

# Runs a command chrooted into the root with the host's kernel file systems,
# in a mount namespace of its own so nothing stays mounted.
in_root() {
  ${exec_in_root:+exec} unshare --mount --propagation private -- /bin/bash -euc '
    root=$1 project=$2
    shift 2
    mount --rbind /dev "$root/dev"
    mount --rbind /proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /tmp "$root/tmp"
    mkdir -p "$root$project"
    mount --rbind "$project" "$root$project"
    exec chroot "$root" "$@"
  ' win32_root "$root" "$project" "$@"
}

make_root() {
  need_root "debootstrap, chroot"
  if [ -f "$root/.tolvex-recipe" ] && [ "$(cat "$root/.tolvex-recipe")" = "$recipe" ] && qemu_path >/dev/null; then
    echo "win32_root.sh: reusing $root"
    return
  fi
  echo "== making the i386 Wine root in $root (once; about 5 minutes)"
  local part=$root.part
  rm -rf --one-file-system -- "$part"
  debootstrap --variant=minbase bookworm "$part" "$mirror"
  cp /etc/resolv.conf "$part/etc/resolv.conf"
  echo "deb $mirror bookworm-backports main" >"$part/etc/apt/sources.list.d/backports.list"
  # Only the named package comes from backports; the rest stays bookworm's.
  printf 'Package: *\nPin: release n=bookworm-backports\nPin-Priority: 100\n' >"$part/etc/apt/preferences.d/backports"
  echo "zh_CN.UTF-8 UTF-8" >"$part/etc/locale.gen"
  local saved_root=$root
  root=$part
  in_root /bin/sh -euc '
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends -t bookworm-backports "$@" >/dev/null
  ' sh "${backports[@]}"
  in_root /bin/sh -euc '
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
    locale-gen >/dev/null
    apt-get clean
  ' sh "${packages[@]}"
  root=$saved_root
  rm -rf --one-file-system -- "$root"
  echo "$recipe" >"$part/.tolvex-recipe"
  mv "$part" "$root"
  qemu_path >/dev/null || die "the root has no statically linked qemu-i386"
  echo "win32_root.sh: made $root"
}

# binfmt_misc entry for 32-bit little-endian ELF executables and shared
# objects for the i386: the header's class, data, version and machine fields.
# Flags: F opens the emulator now (it is found from inside the root), P keeps
# argv[0] as Wine needs it.
register() {
  need_root "binfmt_misc"
  local state=${1:?state file} qemu
  qemu=$(qemu_path) || die "no root yet (win32_root.sh make)"
  : >"$state"
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    echo "mounted" >>"$state"
  fi
  if [ -e "$binfmt/$handler" ]; then
    if grep -qxF "interpreter $qemu" "$binfmt/$handler"; then return; fi
    echo -1 >"$binfmt/$handler" # ours, from another tree: replaced
  fi
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\xfe\xff\xff\xff'
  printf ':%s:M::%s:%s:%s:FP\n' "$handler" "$magic" "$mask" "$qemu" >"$binfmt/register"
  echo "registered" >>"$state"
}

unregister() {
  local state=${1:?state file}
  [ -f "$state" ] || return 0
  if grep -qx registered "$state" && [ -e "$binfmt/$handler" ]; then echo -1 >"$binfmt/$handler"; fi
  if grep -qx mounted "$state"; then umount "$binfmt" 2>/dev/null || true; fi
  rm -f -- "$state"
}

case "${1:-}" in
  make) make_root ;;
  register) register "${2:-}" ;;
  unregister) unregister "${2:-}" ;;
  run)
    shift
    [ -f "$root/.tolvex-recipe" ] || die "no root yet (win32_root.sh make)"
    [ -e "$binfmt/$handler" ] || die "qemu-i386 is not registered (win32_root.sh register)"
    # The same process all the way to Wine: callers wait for and kill it.
    exec_in_root=1 in_root /usr/bin/env -C "$PWD" "$@"
    ;;
  *) echo "usage: win32_root.sh make | register STATE | unregister STATE | run COMMAND [ARGS...]" >&2; exit 2 ;;
esac
