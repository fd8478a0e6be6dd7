#!/usr/bin/env bash
# Gives a fresh Debian machine what the i386 build and its tests need.
# Does nothing when everything is already there.
set -euo pipefail

packages=(g++-multilib cmake make googletest nlohmann-json3-dev valgrind python3 file)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
