#!/usr/bin/env bash
# Sets up, builds and runs every test. Each part starts as soon as what it
# needs is there (scripts/phases.sh), and its log is shown when it ends:
#   native, windows-sources, windows-libraries, windows, web
#                    the builds (scripts/build.sh); the native tests read
#                    the pictures in the Windows libraries' sources
#   wine-prefix      the Wine prefix and its copies, from the start
#   native-tests     once the native tree is built
#   wine-tests       once the Windows tree and the prefix are: side by side,
#                    each in a Wine slot of its own (a copy of the prefix and
#                    a headless X server)
#   web-tests        once the browser build is made (web_*, in the native tree)
# The run fails when any part fails; a part whose needs failed is not run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

# Every test sets its own timeout, fitted to a 2-core machine; one that
# does not gets this one rather than none.
default_timeout=300

native_tests() {
    ctest --test-dir "$root/build/native" --output-on-failure -j"$jobs" --timeout "$default_timeout" -E '^web_'
}

web_tests() {
    ctest --test-dir "$root/build/native" --output-on-failure -j"$jobs" --timeout "$default_timeout" -R '^web_'
}

wine_prefix() {
    source "$root/scripts/wine-session.sh"
    prepare_wine_slots "$jobs"
}

wine_tests() {
    source "$root/scripts/wine-session.sh"
    trap stop_wine_slots EXIT
    start_wine_slots "$jobs"
    echo "Windows tests under Wine ($jobs side by side)"
    ctest --test-dir "$root/build/win32" --output-on-failure -j"$jobs" --timeout "$default_timeout" \
          --resource-spec-file "$ZELVANE_WINE_SLOTS/resources.json"
}

# test.sh --phase NAME: one part's work, as run_phases starts it.
if [ "${1:-}" = --phase ]; then
    "${2//-/_}"
    exit
fi

"$root/scripts/setup.sh" test

source "$root/scripts/phases.sh"
source "$root/scripts/build.sh"
add_build_phases ON
self=("$root/scripts/test.sh" --phase)
phase wine-prefix "" "${self[@]}" wine-prefix
phase native-tests "native windows-sources" "${self[@]}" native-tests
phase wine-tests "windows wine-prefix" "${self[@]}" wine-tests
phase web-tests "native web" "${self[@]}" web-tests
# The builds' logs are long; they are shown when they fail.
phase_quiet windows-sources windows-libraries wine-prefix
run_phases
