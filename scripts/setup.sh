#!/usr/bin/env bash
# Installs the Debian packages the project needs (scripts/requirements.sh),
# only those missing. As root, or as a user with sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/requirements.sh"

missing=()
while read -r package; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done < <(required_packages)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  as_root=()
  # sudo drops the environment: the front end is passed on its command line.
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
