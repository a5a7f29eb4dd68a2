#!/usr/bin/env bash
# Builds everything and runs every test suite through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVINEL_BUILD_TESTS=ON \
  -DKORVINEL_WIN_BUILD_DIR="$PWD/build-win"
cmake --build build -j "$jobs"
# The Windows program, exercised under Wine by the win32 suites.
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win -j "$jobs"
ctest --test-dir build --output-on-failure -j 1
