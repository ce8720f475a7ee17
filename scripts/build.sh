#!/usr/bin/env bash
# Builds the native tree (core, command-line tool, their tests) in build/native,
# the 32-bit Windows tree (the program, its tests) in build/win32 and the
# browser version (build/wasm, dist/web). Finished programs land in dist/.
#   build.sh             with the tests (scripts/test.sh)
#   build.sh --no-tests  the programs alone, which need no test packages (scripts/run.sh)
# Each part starts as soon as what it needs is there (scripts/phases.sh):
# the picture libraries for Windows and for the browser build from the start,
# the Windows tree once they and the native tree are built. Each part's log
# is shown when it ends. Sourced, it only defines add_build_phases, for
# scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_jobs=$(nproc 2>/dev/null || echo 2)

# add_build_phases ON|OFF: the build's phases, with or without the tests.
add_build_phases() {
    local tests=$1
    # The two trees are CMakePresets.json's "native" and "windows".
    phase native "" bash -c "cd '$root' && cmake --preset native -DZELVANE_BUILD_TESTS=$tests &&
                             cmake --build --preset native -j$build_jobs"
    # The Windows programs link static builds of the picture libraries, made
    # from Debian's source packages and cached outside the clone. The
    # sources first: the native tests read the pictures in them.
    phase windows-sources "" "$root/scripts/windows-libraries.sh" "$root" --sources-only
    phase windows-libraries "windows-sources" "$root/scripts/windows-libraries.sh" "$root"
    # After the native tree: both write the help and the read-me into dist/.
    phase windows "native windows-libraries" \
          bash -c "cd '$root' && cmake --preset windows -DZELVANE_BUILD_TESTS=$tests &&
                   cmake --build --preset windows -j$build_jobs"
    # The browser version (dist/web/, the npm package in dist/): the core and
    # the picture libraries in WebAssembly, built from the same sources.
    phase web "" "$root/scripts/build-web.sh"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

tests=ON
[ "${1:-}" = --no-tests ] && tests=OFF
source "$root/scripts/phases.sh"
add_build_phases "$tests"
run_phases
