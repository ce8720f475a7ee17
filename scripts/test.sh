#!/usr/bin/env bash
# Sets up, builds and runs every test: the native tests, then the Windows
# tests under Wine on a headless X server of our own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure

echo "== Windows tests under Wine"
source "$root/scripts/wine-session.sh"
trap stop_wine_session EXIT
start_headless_x
wine_prefix_ready
ctest --test-dir "$root/build/win32" --output-on-failure
