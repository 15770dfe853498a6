#!/usr/bin/env bash
# Installs what is missing, builds both programs and runs every test: the
# Linux build natively, the Windows build (kitbay.exe) under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

# Wine: quiet, no prompts to install Mono or Gecko, one wineserver kept alive
# for the whole run so that each program starts quickly. The prefix is the
# run's own: a wineserver of a shared prefix left running by other work (in
# another network namespace, say) would otherwise host our programs too, and
# their sockets would listen where the tests cannot reach them.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wine}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first Windows program starts Wine's background services, which keep the
# standard output they inherit open: start them here, away from ctest's pipes.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

status=0
ctest --test-dir build/linux --output-on-failure || status=1
ctest --test-dir build/windows --output-on-failure || status=1
exit $status
