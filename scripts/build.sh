#!/usr/bin/env bash
# Builds the native tree (core, command-line tool, their tests) in build/native
# and the 32-bit Windows tree (the program, its tests) in build/win32.
# Finished programs land in dist/.
#   build.sh             with the tests (scripts/test.sh)
#   build.sh --no-tests  the programs alone, which need no test packages (scripts/run.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
tests=ON
[ "${1:-}" = --no-tests ] && tests=OFF

cd "$root"
# The two trees are CMakePresets.json's "native" and "windows".
cmake --preset native -DZELVANE_BUILD_TESTS=$tests
cmake --build --preset native -j"$jobs"

# The browser version (dist/web/, the npm package in dist/): the core and the
# picture libraries in WebAssembly, built from the same sources. Its library
# builds are mostly single-threaded configure checks, so it runs beside the
# Windows build; its log is shown if it fails.
mkdir -p "$root/build"
web_log=$root/build/web-build.log
"$root/scripts/build-web.sh" >"$web_log" 2>&1 &
web_pid=$!
trap 'kill "$web_pid" 2>/dev/null || true' EXIT

# The Windows programs link static builds of the picture libraries, made from
# Debian's source packages once and reused while their versions stay the same.
"$root/scripts/windows-libraries.sh" "$root"
cmake --preset windows -DZELVANE_BUILD_TESTS=$tests
cmake --build --preset windows -j"$jobs"

if ! wait "$web_pid"; then
    cat "$web_log" >&2
    echo "The browser build failed (log above, also in $web_log)." >&2
    exit 1
fi
tail -n 1 "$web_log"
