#!/usr/bin/env bash
# Builds the native tree (core, command-line tool, their tests) in build/native
# and the 32-bit Windows tree (the program, its tests) in build/win32.
# Finished programs land in dist/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/native" -j"$jobs"

# The Windows programs link static builds of the picture libraries, made from
# Debian's source packages once and reused while their versions stay the same.
"$root/scripts/windows-libraries.sh" "$root"
cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DZELVANE_WINDOWS_LIBRARIES="$root/build/deps/win32-i686"
cmake --build "$root/build/win32" -j"$jobs"
