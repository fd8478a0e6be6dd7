#!/usr/bin/env bash
# Gives a fresh Debian machine what the i386 build and its tests need.
# Does nothing when everything is already there.
set -euo pipefail

packages=(g++-multilib cmake make googletest nlohmann-json3-dev valgrind python3 file)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

# Installing needs root: a normal user goes through sudo where it is there.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing ${missing[*]}; run scripts/setup.sh as root to install them" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]} with sudo (it may ask for your password)"
  as_root=(sudo)
else
  echo "setup: installing ${missing[*]}"
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
