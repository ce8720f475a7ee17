#!/usr/bin/env bash
# Builds the native tree (core, command-line tool, their tests) in build/native
# and the 32-bit Windows tree (the program, its tests) in build/win32.
# Finished programs land in dist/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/native" -j"$jobs"

cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
cmake --build "$root/build/win32" -j"$jobs"
