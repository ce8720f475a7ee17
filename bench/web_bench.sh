#!/usr/bin/env bash
# The browser module against native zlvconvert and the browser's own
# decoding, in headless Chromium: bench/web/web_bench.py says what it
# measures. Prints figures, never fails.
# Usage: bench/web_bench.sh [DIST_WEB] [ZLVCONVERT] [RUNS]
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
/usr/bin/python3 "$root/bench/web/web_bench.py" "${1:-$root/dist/web}" "${2:-$root/dist/zlvconvert}" "${3:-7}" || true
