#!/usr/bin/env bash
# Builds the Linux program and tests in build/linux, and kitbay.exe with its
# tests in build/windows (cross-compiled with mingw-w64).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j "$jobs"

cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DKITBAY_HOST_TESTS="$PWD/build/linux/tests/kitbay_tests" >/dev/null
cmake --build build/windows -j "$jobs"
