#!/usr/bin/env bash
# Runs pictures from strangers through zlvconvert: the decoding tests'
# crafted files (size claims over tiny bodies, compression bombs at the
# pixel limit, scan and block floods, cut copies; written by the
# `hostile_files` tool) and a genuine 12000 x 5000 picture as JPEG, PNG,
# PPM and run-length coded TGA.
# Prints each file's outcome, peak memory and time. A benchmark, not a
# test: it prints figures and never fails.
#
# Usage: bench/hostile_bench.sh [BUILD_DIR]
#   BUILD_DIR: a native build with zlvconvert and hostile_files built
#   (default build/native); zlvconvert is taken from its ZELVANE_DIST_DIR,
#   BUILD_DIR/dist when that exists, else dist/.
# Needs: time, imagemagick, tiffcp (libtiff-tools).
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
    # PNM (kept) and TGA, which our own readers stream.
    convert "$work/in/genuine-12000x5000.ppm" -compress RLE "$work/in/genuine-12000x5000.tga"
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
# Budgets, --frames, standard input: each row with its processor time
# (user + system). ZLV_EXE=path/zlvconvert.exe adds the same rows under
# Wine. The animations' canvas (and the copy a "restore to previous" frame
# keeps) comes from the budget as a still's buffers do; an animated cursor
# decodes its first frame alone; 600 MB on standard input is refused at
# 512 MB, read once; 15 copies of the cursor at -j 15 stay within the
# budget plus a few MB a worker.
budget_row() {  # LABEL PROGRAM... ARGS
    local label=$1
    shift
    /usr/bin/time -f '%M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/log"
    local status=$? kb user system outcome
    read -r kb user system < <(tail -n 1 "$work/time") || true
    if [ "$status" -eq 0 ]; then outcome=converted; else outcome=$(grep -v '^Command' "$work/log" | tail -n 1); fi
    printf '%-58s %8s %8.2f  %s\n' "$label" "$((kb / 1024))" "$(echo "$user + $system" | bc)" "${outcome:0:90}"
}
budget_rows() {  # WHERE PROGRAM...
    local where=$1 file name
    shift
    for file in "$work"/in/frames-*.gif "$work"/in/gif-small-frame-on-huge-screen.gif; do
        name=$(basename "$file")
        for budget in 16 1024; do
            budget_row "$where --frames --memory-budget $budget $name" "$@" --frames --memory-budget "$budget" \
                "$file" -o "$work/out/frames.zlv"
        done
    done
    for file in "$work"/in/ani-1023-frames.ani "$work"/in/ppm-cut-to-an-eighth.ppm "$work"/in/ico-png-images.ico; do
        budget_row "$where --memory-budget 1 $(basename "$file")" "$@" --memory-budget 1 "$file" -o "$work/out/one.zlv"
    done
    mkdir -p "$work/j15"
    for i in $(seq 1 15); do cp "$work/in/ani-1023-frames.ani" "$work/j15/ani-$i.ani"; done
    budget_row "$where -j 15 --memory-budget 256, 15 x ani-1023-frames.ani" "$@" -j 15 --memory-budget 256 \
        -d "$work/out" "$work"/j15/*.ani
}
printf '\n%-58s %8s %8s  %s\n' "budgets" "peak MB" "cpu s" outcome
budget_rows native "$zlv"
budget_row "native 600 MB of zeros on standard input" sh -c "head -c 600000000 /dev/zero | '$zlv' - -o '$work/out/in.zlv'"
if [ -n "${ZLV_EXE:-}" ] && command -v wine >/dev/null; then
    budget_rows wine wine "$ZLV_EXE"
fi

# ---- TIFF: codec buffers under the budget ----
# One-strip TIFFs as tiffcp writes them from a genuine 8000 x 6000 picture
# (JPEG, WebP, LERC), then batches of copies: 15 of the progressive-JPEG
# strip TIFF at -j 15 --memory-budget 256, 4 of each one-strip TIFF at -j 4
# --memory-budget 256. Target: a batch's peak within its budget plus 10 MB
# a worker, and the tile floods (above) within 2 s.
if command -v tiffcp >/dev/null && command -v convert >/dev/null; then
    mkdir -p "$work/tiff" "$work/tiff-out"
    convert -size 8000x6000 -seed 7 plasma:fractal -depth 8 -compress none "$work/tiff/genuine.tif"
    for codec in jpeg webp lerc; do
        tiffcp -r 6000 -c "$codec" "$work/tiff/genuine.tif" "$work/tiff/one-strip-$codec-8000x6000.tif"
    done
    rm "$work/tiff/genuine.tif"
    run_batch() {  # LABEL BYTES ZLVCONVERT-ARGUMENTS...
        local label=$1 bytes=$2
        shift 2
        /usr/bin/time -f '%M %e' -o "$work/time" "$zlv" -q -d "$work/tiff-out" "$@" >/dev/null 2>"$work/log"
        local status=$?
        read -r kb seconds < <(tail -n 1 "$work/time") || true
        printf '%-44s %10s %8s %8s  %s\n' "$label" "$bytes" "$((kb / 1024))" "$seconds" \
            "$([ $status -eq 0 ] && echo converted || tail -n 1 "$work/log")"
    }
    for file in "$work"/tiff/one-strip-*.tif; do
        run_batch "$(basename "$file")" "$(stat -c %s "$file")" "$file"
        copies=()
        for i in 1 2 3 4; do cp "$file" "$work/tiff/copy-$i.tif"; copies+=("$work/tiff/copy-$i.tif"); done
        run_batch "$(basename "$file" .tif) x4, -j 4 --memory-budget 256" "$(stat -c %s "$file")" \
            -j 4 --memory-budget 256 "${copies[@]}"
    done
    progressive=$work/in/tiff-progressive-jpeg-strip-8000x8000.tif
    copies=()
    for i in $(seq 1 15); do cp "$progressive" "$work/tiff/progressive-$i.tif"; copies+=("$work/tiff/progressive-$i.tif"); done
    run_batch "progressive-jpeg-strip x15, -j 15 --memory-budget 256" "$(stat -c %s "$progressive")" \
        -j 15 --memory-budget 256 "${copies[@]}"
else
    echo "no tiffcp or ImageMagick: the one-strip TIFFs are left out"
fi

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

# ---- JPEG: the work a few bytes buy, in every program ----
# The JPEG scan bombs, the APP1 flood and the arithmetic-coded scans without
# data through zlvconvert, zlvconvert.exe under Wine (when dist/ has it and
# Wine is installed) and the browser module under node (when dist/web has
# it): each one's peak memory (of the largest process: wine's program, node
# with its wasm memory) and processor time (user + system, wine's start of
# some 0.3 s and node's of some 0.1 s included). Targets: each at most 2 s
# and 256 MB in every program, and the same outcome everywhere.
# ZELVANE_BENCH_BASELINE=DIR runs DIR's zlvconvert, zlvconvert.exe and
# web/ (an earlier build's dist) too, for before and after.
jpeg_run() {  # PROGRAM FILE: prints "peakMB cpuSeconds outcome"
    local program=$1 file=$2 status
    case "$program" in
    *.exe) /usr/bin/time -f '%M %U %S' -o "$work/time" wine "$program" "$(winpath "$file")" -o "$(winpath "$work/out/x.zlv")" \
               >/dev/null 2>"$work/log" ;;
    */web) /usr/bin/time -f '%M %U %S' -o "$work/time" node --input-type=module -e "$node_convert" "$program" "$file" \
               >"$work/log" 2>&1 ;;
    *) /usr/bin/time -f '%M %U %S' -o "$work/time" "$program" "$file" -o "$work/out/x.zlv" >/dev/null 2>"$work/log" ;;
    esac
    status=$?
    local kb user system outcome
    read -r kb user system < <(tail -n 1 "$work/time") || true
    outcome=$(grep -v '^Command exited' "$work/log" | tr -d '\r' | tail -n 1)
    outcome=${outcome#*"$(basename "$file")": }
    # node prints the module's outcome itself and ends with 0 either way
    [ "$status" -eq 0 ] && [ "${program%/web}" = "$program" ] && outcome=converted
    printf '%s %s %s\n' "$((kb / 1024))" "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')" "$outcome"
}
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }
node_convert='
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
const [web, file] = process.argv.slice(1);
const { convert } = await import(pathToFileURL(web + "/zelvane.mjs").href);
try { await convert(readFileSync(file)); console.log("converted"); } catch (e) { console.log(e.message); }'

programs=()
for dist in "$(dirname "$zlv")" ${ZELVANE_BENCH_BASELINE:+"$ZELVANE_BENCH_BASELINE"}; do
    label=$([ "$dist" = "$(dirname "$zlv")" ] && echo now || echo before)
    programs+=("$label linux $dist/zlvconvert")
    if [ -f "$dist/zlvconvert.exe" ] && command -v wine >/dev/null; then programs+=("$label wine $dist/zlvconvert.exe"); fi
    if [ -f "$dist/web/zelvane.mjs" ] && command -v node >/dev/null; then programs+=("$label node $dist/web"); fi
done
if printf '%s\n' "${programs[@]}" | grep -q ' wine '; then
    source "$root/scripts/wine-session.sh"
    wine_prefix_ready
fi
echo
echo "JPEG files in every program (peak MB, processor seconds)"
printf '%-46s %9s %-6s %-5s %7s %7s  %s\n' file bytes build program "peak MB" "cpu s" outcome
for file in "$work"/in/jpeg-scan-bomb-* "$work"/in/jpeg-app1-flood.jpg "$work"/in/jpeg-arithmetic-*; do
    [ -f "$file" ] || continue
    for entry in "${programs[@]}"; do
        read -r label kind program <<<"$entry"
        read -r mb cpu outcome < <(jpeg_run "$program" "$file")
        printf '%-46s %9s %-6s %-5s %7s %7s  %s\n' "$(basename "$file")" "$(stat -c %s "$file")" "$label" "$kind" \
            "$mb" "$cpu" "$outcome"
    done
done
if printf '%s\n' "${programs[@]}" | grep -q ' wine '; then stop_wine_session; fi
exit 0
