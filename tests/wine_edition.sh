#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own that reports the
# given Windows version (winecfg's name: win10 a workstation, win2008r2 a
# server), made on first use and kept.
# Usage: wine_edition.sh <prefix folder> <version> <program> [arguments...]
set -euo pipefail
prefix=$1
version=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset KITBAY_FILE_SENDER
if [ ! -f "$prefix/kitbay-version-$version" ]; then
  rm -rf "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  winecfg -v "$version" >/dev/null 2>&1
  wineserver -w
  touch "$prefix/kitbay-version-$version"
fi
exec wine "$@"
