#!/usr/bin/env bash
# Runs pictures from strangers through zlvconvert: the decoding tests'
# crafted files (size claims over tiny bodies, compression bombs at the
# pixel limit, scan and block floods, cut copies; written by the
# `hostile_files` tool) and a genuine 12000 x 5000 picture as JPEG and PNG.
# Prints each file's outcome, peak memory and time. A benchmark, not a
# test: it prints figures and never fails.
#
# Usage: bench/hostile_bench.sh [BUILD_DIR]
#   BUILD_DIR: a native build with zlvconvert and hostile_files built
#   (default build/native); zlvconvert is taken from its ZELVANE_DIST_DIR,
#   BUILD_DIR/dist when that exists, else dist/.
# Needs: time, imagemagick.
#
# Last, the PNG files under Wine and in node (dist/zlvconvert.exe, dist/web),
# where either is built.
#
# Targets: each bomb at most 256 MB and 2 s; the 60-megapixel genuine
# picture and the TIFF and PNG bombs of one row or one column at the pixel
# limit at most 600 MB and 3 s (the PNG ones on the Linux fast path; through
# libpng, ZELVANE_PNG_FAST_PATH=0, the row takes libpng's two rows of 537 MB
# and the column about 9 s in libpng's row calls). Last, two copies
# of each TIFF row claim side by side (`-j 2`), whose peak is the sum of both
# workers'.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
build=$(cd "${1:-$root/build/native}" && pwd)
zlv=$build/dist/zlvconvert
[ -x "$zlv" ] || zlv=$root/dist/zlvconvert
writer=$build/tests/decoding/hostile_files
for tool in "$zlv" "$writer"; do
    [ -x "$tool" ] || { echo "build it first: $tool"; exit 0; }
done
work=$(mktemp -d /tmp/hostile-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
echo "hostile files: $("$writer" "$work/in")"
if command -v convert >/dev/null; then
    convert -size 12000x5000 -seed 7 plasma:fractal "$work/in/genuine-12000x5000.ppm"
    convert "$work/in/genuine-12000x5000.ppm" -quality 90 "$work/in/genuine-12000x5000.jpg"
    convert "$work/in/genuine-12000x5000.ppm" "$work/in/genuine-12000x5000.png"
    rm "$work/in/genuine-12000x5000.ppm"
else
    echo "no ImageMagick: the genuine pictures are left out"
fi

printf '%-44s %10s %8s %8s  %s\n' file bytes "peak MB" seconds outcome
for file in "$work"/in/*; do
    name=$(basename "$file")
    /usr/bin/time -f '%M %e' -o "$work/time" "$zlv" "$file" -o "$work/out/$name.zlv" 2>"$work/log" >/dev/null
    status=$?
    read -r kb seconds < <(tail -n 1 "$work/time") || true
    if [ "$status" -eq 0 ]; then outcome=converted; else outcome=$(tail -n 1 "$work/log"); outcome=${outcome#*"$name": }; fi
    printf '%-44s %10s %8s %8s  %s\n' "$name" "$(stat -c %s "$file")" "$((kb / 1024))" "$seconds" "$outcome"
done

for file in "$work"/in/tiff-65535-*.tif; do
    name=$(basename "$file" .tif)
    cp "$file" "$work/$name-copy.tif"
    /usr/bin/time -f '%M %e' -o "$work/time" "$zlv" -j 2 -d "$work/out" "$file" "$work/$name-copy.tif" \
        >/dev/null 2>&1
    read -r kb seconds < <(tail -n 1 "$work/time") || true
    printf '%-44s %10s %8s %8s  %s\n' "$name x2, -j 2" "$(stat -c %s "$file")" "$((kb / 1024))" "$seconds" both
done
# The PNG files again through the Windows program under Wine and the
# browser's module under node, which decode PNG with the same fast path
# (zlib's inflate there): processor time (user + system), not wall time, as
# the bound is of processor time; the module's figure includes loading it.
png_row() {  # name, kB, user s, system s, outcome
    printf '%-44s %8s %8s  %s\n' "$1" "$(($2 / 1024))" "$(python3 -c "print('%.2f' % ($3 + $4))")" "$5"
}
if command -v wine >/dev/null && [ -x "$root/dist/zlvconvert.exe" ]; then
    export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} WINEARCH=win32 WINEDEBUG=-all
    echo; printf '%-44s %8s %8s  %s\n' "PNG under Wine" "peak MB" "cpu s" outcome
    for file in "$work"/in/png-*.png; do
        name=$(basename "$file")
        /usr/bin/time -f '%M %U %S' -o "$work/time" wine "$root/dist/zlvconvert.exe" "$file" -o "$work/out/$name.zlv" \
            >"$work/log" 2>&1
        status=$?
        read -r kb user system < <(tail -n 1 "$work/time") || true
        outcome=converted
        [ "$status" -eq 0 ] || { outcome=$(tail -n 1 "$work/log" | tr -d '\r'); outcome=${outcome#*"$name": }; }
        png_row "$name" "$kb" "$user" "$system" "$outcome"
    done
fi
if command -v node >/dev/null && [ -f "$root/dist/web/zelvane.mjs" ]; then
    cat >"$work/convert.mjs" <<EOF
import { readFileSync } from 'node:fs';
const { convert } = await import('$root/dist/web/zelvane.mjs');
try { const r = await convert(readFileSync(process.argv[2]), {}); console.log('-> ' + r.width + 'x' + r.height); }
catch (e) { console.log(String(e.message || e)); }
EOF
    echo; printf '%-44s %8s %8s  %s\n' "PNG in the module under node" "peak MB" "cpu s" outcome
    for file in "$work"/in/png-*.png; do
        /usr/bin/time -f '%M %U %S' -o "$work/time" node --no-experimental-fetch "$work/convert.mjs" "$file" \
            >"$work/log" 2>&1
        read -r kb user system < <(tail -n 1 "$work/time") || true
        png_row "$(basename "$file")" "$kb" "$user" "$system" "$(tail -n 1 "$work/log")"
    done
fi
exit 0
