#!/bin/sh
# Runs COMMAND... inside a network namespace of its own, so that the
# broadcasts of the server-list tests never reach a real network. Inside:
# loopback up, and a veth pair tvx0 (10.66.0.1/24) and tvx1 (10.66.0.2/24 and
# 10.66.0.10 to .59, fifty addresses for fifty answers), both up with the
# broadcast address 10.66.0.255. TOLVEX_NETNS=1 tells the tests where they
# are. Root needs no more than the network namespace; anyone else gets the
# rights to set it up from a user namespace (which a process in a chroot, as
# on a CI machine, may not make).
# Usage: in_network_namespace.sh COMMAND...
set -eu
if [ "$(id -u)" -eq 0 ]; then user_namespace=; else user_namespace="--user --map-root-user"; fi
# shellcheck disable=SC2086 # two options or none
exec unshare $user_namespace --net sh -c '
  set -eu
  ip link set lo up
  ip link add tvx0 type veth peer name tvx1
  ip addr add 10.66.0.1/24 broadcast 10.66.0.255 dev tvx0
  ip addr add 10.66.0.2/24 broadcast 10.66.0.255 dev tvx1
  for i in $(seq 10 59); do ip addr add 10.66.0.$i/24 broadcast 10.66.0.255 dev tvx1; done
  ip link set tvx0 up
  ip link set tvx1 up
  TOLVEX_NETNS=1 exec "$@"
' sh "$@"
