#!/usr/bin/env bash
# The system file saved by ordinary users through the real pkexec and
# polkitd, one of two ways:
#
#   polkit_end_to_end.sh build ROOT HELPER DRIVER POLICY
#       HELPER is the tests' build of the helper, which writes
#       ROOT/etc/sysconfig.ini; DRIVER (the window's Save) hands it the
#       entries through pkexec and the polkit action POLICY.
#   polkit_end_to_end.sh package ROOT DEB_PATH_FILE DRIVER
#       The Debian package named in DEB_PATH_FILE, as installed: its helper,
#       its action, /etc/sysconfig.ini; DRIVER is the window's Save with the
#       installed helper.
#
# Everything happens in a mount namespace of this test: tmpfs over /run
# (the system bus's socket, ROOT) and over polkit's folders of actions and
# rules, so the bus, polkitd, the action and the rules exist only here; for
# the package, /usr is overlaid with the package's files and /etc with a
# tmpfs that takes every write. A rules file grants the action to "nobody",
# refuses it to uid 1 and leaves uid 2 to an authentication that no agent
# can answer. Needs root, which CI has: without it nothing here can be
# shown, so it fails rather than skips.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || fail "this test needs root: it makes a mount namespace and runs polkitd (CI runs as root)"
  for command in unshare setpriv findmnt dpkg-deb dbus-daemon dbus-send pkaction /usr/bin/pkexec /usr/lib/polkit-1/polkitd; do
    command -v "$command" >/dev/null || fail "$command is missing (scripts/setup.sh installs it)"
  done
  for folder in /usr/share/polkit-1/actions /usr/share/polkit-1/rules.d /etc/polkit-1/rules.d; do
    [ -d "$folder" ] || fail "$folder is missing (the package polkitd makes it)"
  done
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift

mode=${1:?mode}
root=${2:?root}
action=org.tolvex.sysconfig.save

mounted=()
pids=()
cleanup() {
  local pid index
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" || true
  done
}
trap cleanup EXIT

cover() {
  mount -t tmpfs -o mode=0755,size=64m tolvex-elevation-test "$1"
  mounted+=("$1")
}

cover /run
mkdir -p /run/dbus "$root/bin"
case "$mode" in
  build)
    install -m 0755 "${3:?helper}" "$root/bin/tolvex-save-sysconfig"
    driver=${4:?driver}
    policy=${5:?policy}
    helper=$root/bin/tolvex-save-sysconfig
    system_dir=$root/etc
    mkdir -p "$system_dir"
    # The driver's store must look where this helper writes.
    driver_env=("TOLVEX_SYSTEM_DIR=$system_dir")
    ;;
  package)
    deb_path_file=${3:?deb path file}
    driver=${4:?driver}
    [ -s "$deb_path_file" ] || fail "no package: $deb_path_file is missing (package.build makes it)"
    dpkg-deb -x "$(cat "$deb_path_file")" "$root/package"
    # The package "installed": its files over /usr; every write into /etc
    # lands in a tmpfs.
    mount -t overlay tolvex-elevation-test -o "lowerdir=$root/package/usr:/usr" /usr
    mounted+=(/usr)
    mkdir -p "$root/etc-writes" "$root/etc-work"
    mount -t overlay tolvex-elevation-test -o "lowerdir=/etc,upperdir=$root/etc-writes,workdir=$root/etc-work" /etc
    mounted+=(/etc)
    [ "$(findmnt -no FSTYPE --mountpoint /etc)" = overlay ] || fail "/etc is not overlaid; nothing will be written"
    helper=/usr/libexec/tolvex/tolvex-save-sysconfig
    [ -x "$helper" ] || fail "the package has no $helper"
    policy=$root/package/usr/share/polkit-1/actions/org.tolvex.sysconfig.policy
    system_dir=/etc
    driver_env=()
    ;;
  *) fail "unknown mode $mode" ;;
esac
for folder in /usr/share/polkit-1/actions /usr/share/polkit-1/rules.d /etc/polkit-1/rules.d; do cover "$folder"; done
install -m 0755 "$driver" "$root/bin/save-driver"
install -m 0644 "$policy" /usr/share/polkit-1/actions/org.tolvex.sysconfig.policy
logs=$root/logs
mkdir -p "$logs"

granted=$(id -nu 65534)
refused=$(id -nu 1)
unanswered=$(id -nu 2)
cat >/etc/polkit-1/rules.d/50-tolvex-test.rules <<RULES
polkit.addRule(function(action, subject) {
    if (action.id != "$action") return polkit.Result.NOT_HANDLED;
    polkit.log("tolvex-test: asked for " + subject.user);
    if (subject.user == "$granted") return polkit.Result.YES;
    if (subject.user == "$unanswered") return polkit.Result.AUTH_ADMIN;
    return polkit.Result.NO;
});
RULES

cat >"$root/system-bus.conf" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
BUS
dbus-daemon --config-file="$root/system-bus.conf" --nofork --nopidfile >"$logs/bus" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
[ -S /run/dbus/system_bus_socket ] || { cat "$logs/bus" >&2; fail "the system bus did not start"; }

/usr/lib/polkit-1/polkitd >"$logs/polkitd" 2>&1 &
pids+=($!)
polkit_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do polkit_up && break; sleep 0.1; done
polkit_up || { cat "$logs/polkitd" >&2; fail "polkitd did not take its name on the bus"; }

# The action as polkitd read it from the file the package ships.
description=$(pkaction --action-id "$action" --verbose) || fail "polkitd does not know $action"
echo "$description"
for line in "implicit any: *auth_admin$" "implicit inactive: *auth_admin$" "implicit active: *auth_admin$" \
  "org.freedesktop.policykit.exec.path -> $helper$"; do
  grep -Eq "$line" <<<"$description" || fail "the action lacks '$line'"
done

# The system file before: other sections, a comment and Chinese names that
# every save must keep byte for byte, and an old server entry.
ini=$system_dir/sysconfig.ini
server_section=$'[\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB]\r\n'
before=$'; machine-wide settings\r\n[other]\r\nkey=keep\r\n'"$server_section"$'server=old\r\n[\xD6\xF7\xBB\xFA]\r\nx=1\r\n'
printf '%s' "$before" >"$ini"
chmod 0644 "$ini"

# The five field texts, one a line; the password goes in on standard input.
password='pk-E2e;pass=word'
fields=$' 127.0.0.1,1433 \n\xD6\xF7\xBB\xFA\nsa\n'"$password"$'\n/srv/reports\n'

# The driver's standard error (the reason line) goes to $logs/reason.
save_as() {
  printf '%s' "$fields" | setpriv --reuid="$1" --regid="$1" --clear-groups \
    env -i PATH=/usr/bin:/bin "${driver_env[@]}" "$root/bin/save-driver" 2>"$logs/reason"
}

# The one reason line of the last save, which must be EXPECTED.
expect_reason() {
  local said
  said=$(cat "$logs/reason")
  [ "$said" = "$1" ] || fail "$2: the reason line is '$said', expected '$1'"
  [ "$(grep -c '' "$logs/reason")" -eq 1 ] || fail "$2: more than one line on standard error"
  echo "$2: $said"
}

# Nothing but the file itself, no temporary file of a save, in its folder.
leftovers() {
  local left
  left=$(find "$system_dir" -maxdepth 1 -name '.sysconfig.ini.*')
  [ -z "$left" ] || fail "$1 left files beside the system file: $left"
}

# Refused, and asked for a password nobody can give: the file stays as it
# was, the box says what it said before pkexec existed, Save stays. The
# reason line says why the file could not be written, and then in pkexec's
# own words why no administrator wrote it.
refusal="errors: Unable to write to $ini.; Save enabled"
refused_because="tolvex: lock $ini: Permission denied"
declare -A pkexec_said=(
  [1]="pkexec (exit 127): Error executing command as another user: Not authorized; This incident has been reported."
  [2]="pkexec (exit 127): Error executing command as another user: No authentication agent found."
)
for uid in 1 2; do
  outcome=$(save_as "$uid") || fail "the driver failed for uid $uid"
  [ "$outcome" = "$refusal" ] || fail "uid $uid: '$outcome', expected '$refusal'"
  [ "$(cat "$ini"; echo .)" = "$before." ] || fail "uid $uid changed the file: $(od -c "$ini")"
  leftovers "uid $uid"
  # The same words without pkexec: polkitd must have been asked.
  grep -qF "tolvex-test: asked for $(id -nu "$uid")" "$logs/polkitd" || { cat "$logs/polkitd" >&2; fail "polkitd was not asked for uid $uid"; }
  expect_reason "$refused_because; ${pkexec_said[$uid]}" "uid $uid"
  echo "uid $uid: $outcome"
done

# No administrator asked at all: the refusal as it was, and why not.
if [ "$mode" = build ]; then
  # No pkexec: one that cannot be run, only in this namespace.
  : >"$root/no-pkexec"
  mount --bind "$root/no-pkexec" /usr/bin/pkexec
  outcome=$(save_as 1) || fail "the driver failed without pkexec"
  umount /usr/bin/pkexec
  [ "$outcome" = "$refusal" ] || fail "without pkexec: '$outcome'"
  expect_reason "$refused_because; no administrator was asked: /usr/bin/pkexec: Permission denied" "without pkexec"
  # No helper.
  mv "$helper" "$helper.away"
  outcome=$(save_as 1) || fail "the driver failed without the helper"
  mv "$helper.away" "$helper"
  [ "$outcome" = "$refusal" ] || fail "without the helper: '$outcome'"
  expect_reason "$refused_because; no administrator was asked: the helper $helper: No such file or directory" "without the helper"
  # A system folder that is not the helper's.
  elsewhere=$root/elsewhere
  mkdir -p "$elsewhere"
  driver_env=("TOLVEX_SYSTEM_DIR=$elsewhere")
  outcome=$(save_as 1) || fail "the driver failed for another folder"
  driver_env=("TOLVEX_SYSTEM_DIR=$system_dir")
  [ "$outcome" = "errors: Unable to write to $elsewhere/sysconfig.ini.; Save enabled" ] || fail "another folder: '$outcome'"
  expect_reason "tolvex: lock $elsewhere/sysconfig.ini: Permission denied; no administrator was asked: the helper writes $ini only, not $elsewhere/sysconfig.ini" "another folder"
  # Root already, refused for want of the right to override permissions in
  # a folder another user owns.
  chown 1 "$system_dir"
  outcome=$(printf '%s' "$fields" | setpriv --bounding-set=-dac_override,-dac_read_search,-fowner \
    env -i PATH=/usr/bin:/bin "${driver_env[@]}" "$root/bin/save-driver" 2>"$logs/reason") || fail "the driver failed for root"
  chown 0 "$system_dir"
  [ "$outcome" = "$refusal" ] || fail "root: '$outcome'"
  expect_reason "$refused_because; no administrator was asked: the program runs as root already" "root"
  [ "$(cat "$ini"; echo .)" = "$before." ] || fail "a refused save changed the file: $(od -c "$ini")"
  leftovers "the saves that asked no one"
fi

# Granted: the six entries written, every other byte kept, Save disabled.
outcome=$(save_as 65534) || fail "the driver failed for $granted"
[ "$outcome" = "errors: none; Save disabled" ] || fail "$granted: '$outcome', expected a completed save"
expected=$'; machine-wide settings\r\n[other]\r\nkey=keep\r\n'"$server_section"$'server= 127.0.0.1,1433 \r\n[\xD6\xF7\xBB\xFA]\r\nx=1\r\n'
expected+=$'[\xCA\xFD\xBE\xDD\xBF\xE2]\r\ndata=\xD6\xF7\xBB\xFA\r\n[\xD3\xC3\xBB\xA7]\r\nuser=sa\r\n'
expected+=$'[\xC3\xDC\xC2\xEB]\r\npassword='"$password"$'\r\n[\xB1\xA8\xB1\xED]\r\nreport=/srv/reports\r\n'
expected+=$'[\xB5\xC7\xC2\xBD\xC3\xFB]\r\nloguser=test\r\n'
[ "$(cat "$ini"; echo .)" = "$expected." ] || fail "the file after the save:
$(od -c "$ini")"
[ "$(stat -c '%a %u %g' "$ini")" = "644 0 0" ] || fail "the file is now $(stat -c '%a %u %g' "$ini")"
leftovers "$granted"
echo "$granted: $outcome"

# The password went through standard input only: neither service heard it.
if grep -rqF "$password" "$logs"; then fail "the password shows in a log of the bus or polkitd"; fi
echo "Saved through pkexec for $granted only"
