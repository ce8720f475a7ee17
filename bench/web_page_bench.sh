#!/usr/bin/env bash
# The page with a large batch in headless Chromium: the renderer's peak
# memory and the longest main-thread block (bench/web/page_bench.py says
# how). Prints figures, never fails.
# Usage: bench/web_page_bench.sh [DIST_WEB] [COUNT] [OTHER_DIST_WEB...]
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
/usr/bin/python3 "$root/bench/web/page_bench.py" "${1:-$root/dist/web}" "${2:-300}" "${@:3}" || true
