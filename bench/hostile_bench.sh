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
