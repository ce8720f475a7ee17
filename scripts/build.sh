#!/usr/bin/env bash
# Builds the native tree (core, command-line tool, their tests) in build/native
# and the 32-bit Windows tree (the program, its tests) in build/win32.
# Finished programs land in dist/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cd "$root"
# The two trees are CMakePresets.json's "native" and "windows".
cmake --preset native
cmake --build --preset native -j"$jobs"

# The browser version (dist/web/, the npm package in dist/): the core and the
# picture libraries in WebAssembly, built from the same sources.
"$root/scripts/build-web.sh"

# The Windows programs link static builds of the picture libraries, made from
# Debian's source packages once and reused while their versions stay the same.
"$root/scripts/windows-libraries.sh" "$root"
cmake --preset windows
cmake --build --preset windows -j"$jobs"
