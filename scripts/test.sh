#!/usr/bin/env bash
# Sets up, builds and runs every test: the native tests, then the Windows
# tests under Wine, side by side, each in a Wine slot of its own (a copy of
# the prefix and a headless X server).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

"$root/scripts/setup.sh" test
"$root/scripts/build.sh"

# Every test sets its own timeout, fitted to a 2-core machine; one that
# does not gets this one rather than none.
default_timeout=300

echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure -j"$jobs" --timeout "$default_timeout"

echo "== Windows tests under Wine ($jobs side by side)"
source "$root/scripts/wine-session.sh"
trap stop_wine_slots EXIT
start_wine_slots "$jobs"
ctest --test-dir "$root/build/win32" --output-on-failure -j"$jobs" --timeout "$default_timeout" \
      --resource-spec-file "$ZELVANE_WINE_SLOTS/resources.json"
