#!/usr/bin/env bash
# Runs the README's test command as CI runs it, on a new Debian 12 machine:
# a minimal root made with debootstrap, a clean clone of the committed tree
# and a copy of ../shared beside it, `.ci/run` as root with CI=true, no
# display and no standard input. What a green run on this machine may hide
# (a command that only happens to be installed here) fails there.
#
#   scripts/fresh-machine.sh
#
# Needs root. The bare root is made once and kept as a tarball in
# $TOLVEX_FRESH_CACHE (default /var/cache/tolvex/fresh-machine); every run
# unpacks a new copy of it. The run happens in private mount and process
# namespaces, so whatever it mounted or started ends with it; its folder is
# removed only once nothing is mounted under it. The log is kept in the
# cache folder. On demand only: `.ci/run` does not call it.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine.sh: run it as root (debootstrap, chroot and mounts need it)" >&2
  exit 1
fi
for command in debootstrap unshare chroot git tar findmnt; do
  command -v "$command" >/dev/null || { echo "fresh-machine.sh: '$command' is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -n "$(git status --porcelain)" ]; then
  echo "fresh-machine.sh: note: uncommitted changes are not part of the run"
fi

mirror=${TOLVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${TOLVEX_FRESH_CACHE:-/var/cache/tolvex/fresh-machine}
tarball=$cache/bookworm-minbase.tar
mkdir -p "$cache"

work=$(mktemp -d /var/tmp/tolvex-fresh.XXXXXX)
root=$work/root

# Removes the run's folder, but never through a mount still in place (a bind
# of /dev would take the host's device files with it).
cleanup() {
  local mounts
  mounts=$(findmnt -rn -o TARGET | grep -F "$work" || true)
  if [ -n "$mounts" ]; then
    echo "fresh-machine.sh: still mounted, $work is kept:" >&2
    echo "$mounts" >&2
    return
  fi
  rm -rf --one-file-system -- "$work"
}
trap cleanup EXIT

if [ ! -s "$tarball" ]; then
  echo "== making a minimal Debian 12 root (kept in $tarball)"
  debootstrap --variant=minbase bookworm "$work/bare" "$mirror"
  tar -C "$work/bare" -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf --one-file-system -- "$work/bare"
fi

echo "== new root in $root"
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/work"
git clone -q --no-local "$project" "$root/work/project"
cp -a "$project/../shared" "$root/work/shared"
# As CI lays it: shared/ without write bits.
chmod -R a-w "$root/work/shared"

log=$cache/run-$(date +%Y%m%d-%H%M%S).log
echo "== .ci/run in the new root (log: $log)"
# A new mount namespace and a new process namespace: the mounts vanish and
# every process left is ended when the run's first process exits.
set +e
unshare --mount --pid --fork --propagation private -- /bin/bash -euc '
  root=$1
  # The new root is a mount of its own, as / is on a real machine: tests
  # that make mount namespaces of their own need that.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmp "$root/tmp"
  exec chroot "$root" /usr/bin/env -i HOME=/root CI=true TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /work/project && bash .ci/run"
 ' fresh-machine "$root" </dev/null 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

echo
echo "== .ci/run on a new Debian 12 root exited with $status; its last line:"
tail -n 1 "$log"
exit "$status"
