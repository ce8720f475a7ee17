#!/usr/bin/env bash
# Times the dialog's Open Picture under Wine on a 6000 x 4000 JPEG (q90,
# made here from a fractal plasma, so it is photo-like) and on a 5 x 3 PNG,
# alternately in one program run, against native "djpeg -scale 1/8" of the
# same JPEG, the decode floor. The difference of the two opens is what the
# large picture costs the dialog; the ratio is that against the floor
# (target: at most 1.5 x). Medians, side by side in one run. A benchmark,
# not a test: it prints figures and checks nothing.
#
# Usage: bench/dialog_open_bench.sh [WIN32_BUILD] [RUNS]   (default build/win32, 9)
# Needs: the Windows build (program and e2e driver), Wine, Xvfb, ImageMagick,
# libjpeg-turbo-progs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
build=$(cd "${1:-$root/build/win32}" && pwd)
runs=${2:-9}
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-dialog-bench}
mkdir -p "$work"
if [ ! -f "$work/photo.jpg" ]; then
    echo "making the 6000 x 4000 JPEG ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 "$work/photo.ppm"
    cjpeg -quality 90 -outfile "$work/photo.jpg" "$work/photo.ppm"
    rm "$work/photo.ppm"
fi
convert -size 5x3 xc:'#3851D9' "$work/tiny.png"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

djpeg_ms() {
    local start end
    start=$(date +%s%N)
    djpeg -scale 1/8 -outfile /dev/null "$work/photo.jpg"
    end=$(date +%s%N)
    awk -v ns="$((end - start))" 'BEGIN { printf "%.1f\n", ns / 1000000 }'
}

source "$root/scripts/wine-session.sh"
trap stop_wine_session EXIT
start_headless_x
wine_prefix_ready
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }

# Native floor before and after the dialog's runs, so both see the same machine.
floor=()
for _ in $(seq "$runs"); do floor+=("$(djpeg_ms)"); done
wine "$build/tests/e2e/e2e_driver.exe" --app "$(winpath "$build/ui/Zelvane_Photo.exe")" \
     --work "$(winpath "$work")" --probe "$(winpath "$build/tests/e2e/e2e_probe.dll")" \
     --bench-open "$(winpath "$work/photo.jpg")" --bench-open "$(winpath "$work/tiny.png")" \
     --bench-open "$runs" 2>/dev/null | tr -d '\r' | tee "$work/dialog.txt"
for _ in $(seq "$runs"); do floor+=("$(djpeg_ms)"); done

large=$(awk '/^MEDIAN/ { print $3 }' "$work/dialog.txt")
small=$(awk '/^MEDIAN/ { print $5 }' "$work/dialog.txt")
djpeg=$(printf '%s\n' "${floor[@]}" | median)
echo
echo "dialog open, 6000 x 4000 JPEG: $large ms (median of $runs)"
echo "dialog open, 5 x 3 PNG:        $small ms"
echo "difference:                    $(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.1f", a - b }') ms"
echo "native djpeg -scale 1/8:       $djpeg ms (median of $((2 * runs)))"
echo "ratio (difference / djpeg):    $(awk -v a="$large" -v b="$small" -v d="$djpeg" 'BEGIN { printf "%.2f", (a - b) / d }') x   (target 1.5 x)"
