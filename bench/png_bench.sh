#!/usr/bin/env bash
# The fast PNG path against libpng: zlvconvert on a 6000 x 4000 photo-like
# PNG (compression level 6) and an Adam7 copy of it, against a plain libpng
# decode of every row of the same file (png_read_row into one row buffer,
# the libpng reader's transforms, nothing else) and against zlvconvert with
# the fast path turned off (ZELVANE_PNG_FAST_PATH=0). Medians of RUNS runs,
# ratios and peak memory (/usr/bin/time -f %M). A benchmark, not a test: it
# prints figures and checks nothing.
#
# Usage: bench/png_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert; RUNS: default 7
# Needs: imagemagick, hyperfine, time, libpng-dev, python3.
#
# Target: zlvconvert with the fast path at most 0.6 x the plain libpng decode.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
zlv=$(realpath "${1:-$root/dist/zlvconvert}")
runs=${2:-7}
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

if [ ! -f photo.png ] || [ ! -f photo-adam7.png ]; then
    echo "making the 6000 x 4000 pictures ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 photo.ppm &&
        convert photo.ppm -define png:exclude-chunks=all -define png:compression-level=6 PNG24:photo.png &&
        convert photo.ppm -define png:exclude-chunks=all -define png:compression-level=6 -interlace PNG \
            PNG24:photo-adam7.png
    rm -f photo.ppm
fi
ls -l photo.png photo-adam7.png

median() {  # hyperfine JSON → median seconds of each command, one a line
    python3 -c 'import json,sys; [print("%.4f" % r["median"]) for r in json.load(open(sys.argv[1]))["results"]]' "$1"
}
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

for picture in photo.png photo-adam7.png; do
    fast="$zlv -o fast.zlv $picture"
    slow="env ZELVANE_PNG_FAST_PATH=0 $zlv -o slow.zlv $picture"
    plain="./libpng_rows $picture"
    hyperfine --style none --warmup 1 --runs "$runs" --export-json times.json \
        "$fast" "$slow" "$plain" >/dev/null 2>&1 || { echo "png_bench: hyperfine failed on $picture"; continue; }
    mapfile -t t < <(median times.json)
    cmp -s fast.zlv slow.zlv && same="same bytes" || same="OUTPUTS DIFFER"
    echo "== $picture ($same with and without the fast path)"
    printf '  %-36s %8s s  %7s MB peak\n' "zlvconvert, fast path" "${t[0]}" "$(peak_mb $fast)"
    printf '  %-36s %8s s  %7s MB peak\n' "zlvconvert, ZELVANE_PNG_FAST_PATH=0" "${t[1]}" "$(peak_mb env ZELVANE_PNG_FAST_PATH=0 $zlv -o slow.zlv $picture)"
    printf '  %-36s %8s s  %7s MB peak\n' "plain libpng decode, every row" "${t[2]}" "$(peak_mb $plain)"
    python3 -c 'import sys; f,s,p = map(float, sys.argv[1:]); print("  fast / plain libpng = %.2f (target <= 0.60); fast / libpng path = %.2f" % (f / p, f / s))' \
        "${t[0]}" "${t[1]}" "${t[2]}"
done
exit 0
