#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when
# missing; given package names, installs those instead.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libboost-dev nlohmann-json3-dev googletest libgtest-dev
  g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth
  curl
  chromium fonts-wqy-microhei
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
