#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and runs the server on port 5823.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j "$(nproc)" --target kitbay
exec build/linux/kitbay
