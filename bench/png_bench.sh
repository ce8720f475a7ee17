#!/usr/bin/env bash
# The fast PNG path against libpng: zlvconvert on 6000 x 4000 PNGs against a
# plain libpng decode of every row of the same file (png_read_row into one
# row buffer, the libpng reader's transforms, nothing else) and against
# zlvconvert with the fast path turned off (ZELVANE_PNG_FAST_PATH=0), all
# three side by side in one run: ROUNDS hyperfine rounds of RUNS runs each
# per picture, so a change in the machine's load reaches all three alike,
# and the median of every run. Ratios and peak memory (/usr/bin/time -f %M).
# A benchmark, not a test: it prints figures and checks nothing.
#
# The pictures, written by ImageMagick with its usual filters (adaptive,
# compression level 7; no ancillary chunks):
#   smooth.png, smooth-adam7.png  a plasma fractal, 8-bit RGB, plain and Adam7
#   photo.png, photo16.png        photo-like: the plasma softened and with
#                                 sensor-like Gaussian noise, 8-bit RGB and
#                                 its 16-bit twin (each sample widened, v x 257)
#   photo16-deep.png              the same noise kept to 16 bits: its low bytes
#                                 hardly compress, so inflate is most of it
#
# Usage: bench/png_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert; RUNS: default 5
#   PNG_BENCH_ROUNDS: default 3; PNG_BENCH_DIR keeps the pictures between
#   runs (default: a new folder).
# Needs: imagemagick, hyperfine, time, libpng-dev, python3.
#
# Last, the browser's module (dist/web, or PNG_BENCH_WEB) on the same
# pictures under node, against zlvconvert with the fast path.
#
# Targets: zlvconvert with the fast path at most 0.6 x the plain libpng
# decode; the module at most 1.3 x zlvconvert per picture after warm-up.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
zlv=$(realpath "${1:-$root/dist/zlvconvert}")
runs=${2:-5}
rounds=${PNG_BENCH_ROUNDS:-3}
[ -x "$zlv" ] || { echo "png_bench: no zlvconvert at $zlv"; exit 0; }
work=${PNG_BENCH_DIR:-$(mktemp -d /tmp/png-bench-XXXXXX)}
mkdir -p "$work"
cd "$work" || exit 0

cat >libpng_rows.cpp <<'EOF'
// Every row of a PNG through libpng, as 8-bit RGB, into one row buffer.
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <vector>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    unsigned sum = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            sum += row[y % row.size()];
        }
    png_read_end(png, nullptr);
    std::printf("%u\n", sum);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return 0;
}
EOF
g++ -std=c++17 -O2 -o libpng_rows libpng_rows.cpp $(pkg-config --cflags --libs libpng) ||
    { echo "png_bench: could not build the libpng baseline"; exit 0; }

if [ ! -f smooth.png ] || [ ! -f smooth-adam7.png ]; then
    echo "making the smooth 6000 x 4000 pictures ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 smooth.ppm &&
        convert smooth.ppm -define png:exclude-chunks=all PNG24:smooth.png &&
        convert smooth.ppm -define png:exclude-chunks=all -interlace PNG PNG24:smooth-adam7.png
    rm -f smooth.ppm
fi
if [ ! -f photo.png ] || [ ! -f photo16.png ] || [ ! -f photo16-deep.png ]; then
    echo "making the photo-like 6000 x 4000 pictures ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -blur 0x2 -seed 7 -attenuate 0.6 +noise Gaussian \
        -depth 16 photo-deep.ppm &&
        convert photo-deep.ppm -depth 8 photo.ppm &&
        convert photo.ppm -define png:exclude-chunks=all PNG24:photo.png &&
        convert photo.ppm -define png:exclude-chunks=all -depth 16 PNG48:photo16.png &&
        convert photo-deep.ppm -define png:exclude-chunks=all -depth 16 PNG48:photo16-deep.png
    rm -f photo.ppm photo-deep.ppm
fi
ls -l smooth.png smooth-adam7.png photo.png photo16.png photo16-deep.png

median() {  # hyperfine JSON files → median seconds of each command over all of them, one a line
    python3 -c '
import json, statistics, sys
runs = [json.load(open(name))["results"] for name in sys.argv[1:]]
for i in range(len(runs[0])):
    print("%.4f" % statistics.median(t for results in runs for t in results[i]["times"]))' "$@"
}
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

for picture in smooth.png smooth-adam7.png photo.png photo16.png photo16-deep.png; do
    fast="$zlv -o fast.zlv $picture"
    slow="env ZELVANE_PNG_FAST_PATH=0 $zlv -o slow.zlv $picture"
    plain="./libpng_rows $picture"
    rm -f times-*.json
    for round in $(seq "$rounds"); do
        hyperfine --style none --warmup 1 --runs "$runs" --export-json "times-$round.json" \
            "$fast" "$slow" "$plain" >/dev/null 2>&1 || { echo "png_bench: hyperfine failed on $picture"; continue 2; }
    done
    mapfile -t t < <(median times-*.json)
    cmp -s fast.zlv slow.zlv && same="same bytes" || same="OUTPUTS DIFFER"
    echo "== $picture ($same with and without the fast path)"
    printf '  %-36s %8s s  %7s MB peak\n' "zlvconvert, fast path" "${t[0]}" "$(peak_mb $fast)"
    printf '  %-36s %8s s  %7s MB peak\n' "zlvconvert, ZELVANE_PNG_FAST_PATH=0" "${t[1]}" "$(peak_mb env ZELVANE_PNG_FAST_PATH=0 $zlv -o slow.zlv $picture)"
    printf '  %-36s %8s s  %7s MB peak\n' "plain libpng decode, every row" "${t[2]}" "$(peak_mb $plain)"
    python3 -c 'import sys; f,s,p = map(float, sys.argv[1:]); print("  fast / plain libpng = %.2f (target <= 0.60); fast / libpng path = %.2f" % (f / p, f / s))' \
        "${t[0]}" "${t[1]}" "${t[2]}"
done
# The browser's module on the same pictures under node, in one process after
# a warm-up conversion: the fast path with zlib's inflate, the unfilter in
# WebAssembly SIMD, on one thread. Ratios to zlvconvert with the fast path
# above (its wall time; natively a second thread inflates).
web=${PNG_BENCH_WEB:-$root/dist/web}
if command -v node >/dev/null && [ -f "$web/zelvane.mjs" ]; then
    cat >module_png.mjs <<EOF
import { readFileSync } from 'node:fs';
const { convert } = await import('$web/zelvane.mjs');
const runs = Number(process.argv[2]);
for (const name of process.argv.slice(3)) {
    const bytes = readFileSync(name);
    await convert(bytes, {});
    const times = [];
    for (let i = 0; i < runs; ++i) {
        const start = performance.now();
        await convert(bytes, {});
        times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    console.log(name, (times[Math.floor(runs / 2)] / 1000).toFixed(4));
}
EOF
    echo "== the module under node, per picture after warm-up (median of $((runs * rounds)))"
    for picture in smooth.png smooth-adam7.png photo.png photo16.png photo16-deep.png; do
        read -r _ module < <(node --no-experimental-fetch module_png.mjs $((runs * rounds)) "$picture")
        hyperfine --style none --warmup 1 --runs "$runs" --export-json native.json "$zlv -o fast.zlv $picture" \
            >/dev/null 2>&1 || continue
        native=$(median native.json)
        python3 -c 'import sys; m, n = map(float, sys.argv[2:]); print("  %-18s module %.4f s, zlvconvert %.4f s: %.2f x native (target <= 1.30)" % (sys.argv[1], m, n, m / n))' \
            "$picture" "$module" "$native"
    done
fi
exit 0
