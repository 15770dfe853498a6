#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when
# missing; given package names, installs those instead.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libboost-dev nlohmann-json3-dev googletest libgtest-dev libssl-dev libmsi-dev libglib2.0-dev msitools openssl osslsigncode
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  wine wine64 xvfb xauth
  curl
  zlib1g-dev libz-mingw-w64-dev
  chromium fonts-wqy-microhei zbar-tools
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

# The npm packages of the browser tests (playwright-core, which drives the
# system's Chromium), installed again only when their lock file changed.
if [ $# -eq 0 ]; then
  page_tests="$(dirname "$0")/../tests/page"
  stamp="$page_tests/node_modules/.installed-package-lock.json"
  if ! cmp -s "$page_tests/package-lock.json" "$stamp"; then
    (cd "$page_tests" && npm ci --no-audit --no-fund)
    cp "$page_tests/package-lock.json" "$stamp"
  fi
fi
