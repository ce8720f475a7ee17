#!/usr/bin/env bash
# Sets up, builds and starts Zelvane Photo Importer under Wine on this display.
# Installs only what building and running need: no test, fuzzing or benchmark
# packages, and the programs are built without their tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --no-tests

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: DISPLAY is not set, so the program has nowhere to show its window." >&2
    echo "The program is built in dist/. Run this from a desktop session (or over ssh -X); 'bash scripts/test.sh' runs everything headless." >&2
    exit 1
fi

export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
source "$root/scripts/wine-session.sh"
wine_prefix_ready
exec wine "$root/dist/Zelvane_Photo.exe"
