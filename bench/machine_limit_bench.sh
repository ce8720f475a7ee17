#!/usr/bin/env bash
# zlvconvert against the decode floor of each format, side by side in one run:
# a batch of 120 JPEGs of 2 to 12 MP (-d out on every processor, against
# "djpeg -scale 1/8" of the same files under xargs -P$(nproc); -j 1 against
# the default; new outputs and replaced ones; and, with
# ZELVANE_BENCH_BASELINE, another build's zlvconvert on the same batch,
# interleaved round by round), and single 24 MP and
# 96 MP pictures (JPEG, progressive JPEG, PNG, Adam7 PNG, BMP) against
# native "djpeg -scale 1/8", a plain libpng decode of every row and
# GdkPixbuf's whole decode. Medians of RUNS runs (hyperfine) and peak memory
# (/usr/bin/time -f %M). A benchmark, not a test: it prints figures and
# never fails.
#
# Usage: bench/machine_limit_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert; RUNS: default 5
#   ZELVANE_BENCH_DIR: where the pictures are made once and kept
#   (default /tmp/zelvane-bench; the 96 MP ones take minutes to make)
#   ZELVANE_BENCH_SIZES: the single pictures' megapixels (default "24 96")
#   ZELVANE_BENCH_BASELINE: a zlvconvert to set beside this one on the batch
# Needs: imagemagick, libjpeg-turbo-progs, hyperfine, time, libpng-dev,
# libgdk-pixbuf-2.0-dev, python3.
#
# Targets: the batch at most 1.3 x the xargs djpeg; a single JPEG at most
# 1.1 x djpeg; BMP at most 0.5 x GdkPixbuf; peak memory under 10 MB for every
# streaming format at 24 and 96 MP (a progressive JPEG: libjpeg's
# coefficient buffer and no more).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
zlv=$(realpath "${1:-$root/dist/zlvconvert}")
runs=${2:-5}
sizes=${ZELVANE_BENCH_SIZES:-24 96}
[ -x "$zlv" ] || { echo "machine_limit_bench: no zlvconvert at $zlv"; exit 0; }
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}
mkdir -p "$work/tools" "$work/batch" || exit 0
cd "$work" || exit 0

build_baselines() {
    cat >tools/pixbuf_decode.c <<'C'
/* Decodes a picture whole with GdkPixbuf, as a viewer would. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
int main(int argc, char** argv) {
    GError* error = NULL;
    if (argc != 2) return 2;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!pixbuf) { fprintf(stderr, "%s\n", error->message); return 1; }
    printf("%dx%d\n", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    g_object_unref(pixbuf);
    return 0;
}
C
    cat >tools/libpng_rows.c <<'C'
/* Every row of a PNG through libpng as 8-bit RGB, into one row buffer
   (Adam7: every pass's rows). */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* file = fopen(argv[1], "rb");
    if (!file) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_bytep row = malloc(png_get_rowbytes(png, info));
    png_uint_32 height = png_get_image_height(png, info);
    unsigned sum = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row, NULL);
            sum += row[0];
        }
    png_read_end(png, NULL);
    printf("%u\n", sum);
    free(row);
    png_destroy_read_struct(&png, &info, NULL);
    fclose(file);
    return 0;
}
C
    gcc -O2 -o tools/pixbuf_decode tools/pixbuf_decode.c $(pkg-config --cflags --libs gdk-pixbuf-2.0) &&
        gcc -O2 -o tools/libpng_rows tools/libpng_rows.c $(pkg-config --cflags --libs libpng)
}

# photoNN.{jpg,-progressive.jpg,.png,-adam7.png,.bmp}: fractal plasma, smooth
# areas and fine detail as in a photo.
make_pictures() {
    local spec mp size
    for spec in 24:6000x4000 96:12000x8000; do
        mp=${spec%%:*} size=${spec#*:}
        [[ " $sizes " == *" $mp "* ]] || [ "$mp" = 24 ] || continue
        [ -f "photo$mp.bmp" ] && [ -f "photo$mp-adam7.png" ] && continue
        echo "making the $size pictures (once, kept in $work) ..."
        if [ "$mp" = 96 ]; then
            # The plasma takes most of an hour at 96 MP, and ImageMagick's
            # resource policy refuses to tile one that big: four mirrored
            # copies of the 24 MP picture, put together here, are as
            # photo-like, with no seams.
            convert photo24.bmp -depth 8 photo24.ppm || return 1
            python3 "$root/bench/mirror_tiles.py" photo24.ppm "photo$mp.ppm" || return 1
            rm -f photo24.ppm
        else
            convert -size "$size" -seed 7 plasma:fractal -depth 8 "photo$mp.ppm" || return 1
        fi
        cjpeg -quality 90 -outfile "photo$mp.jpg" "photo$mp.ppm"
        cjpeg -quality 90 -progressive -outfile "photo$mp-progressive.jpg" "photo$mp.ppm"
        convert "photo$mp.ppm" -define png:exclude-chunks=all PNG24:"photo$mp.png"
        convert "photo$mp.ppm" -define png:exclude-chunks=all -interlace PNG PNG24:"photo$mp-adam7.png"
        convert "photo$mp.ppm" BMP3:"photo$mp.bmp"
        rm -f "photo$mp.ppm"
    done
}

# 120 JPEGs, 4:3, from 2 to 12 MP, cut from the 24 MP picture.
make_batch() {
    [ "$(ls batch/*.jpg 2>/dev/null | wc -l)" -eq 120 ] && return 0
    echo "making the batch of 120 JPEGs ..."
    djpeg -outfile batch/base.ppm photo24.jpg || return 1
    local i width height
    for i in $(seq 0 119); do
        width=$(python3 -c "import math; print(int(math.sqrt((2 + 10 * $i / 119) * 1e6 * 4 / 3)))")
        height=$((width * 3 / 4))
        convert batch/base.ppm -crop "${width}x${height}+$((i * 13 % (6000 - width + 1)))+0" +repage ppm:- |
            cjpeg -quality 90 -outfile "$(printf 'batch/p%03d.jpg' "$i")"
    done
    rm -f batch/base.ppm
}

build_baselines || { echo "machine_limit_bench: could not build the baselines"; exit 0; }
make_pictures || { echo "machine_limit_bench: could not make the pictures"; exit 0; }
make_batch || { echo "machine_limit_bench: could not make the batch"; exit 0; }

results=$work/results.tsv
: >"$results"
peak_kb() { /usr/bin/time -f %M bash -c "$1" 2>&1 >/dev/null | tail -1; }

# compare GROUP "label|command"...: medians and peaks into results.tsv.
compare() {
    local group=$1 item
    shift
    local -a args=() labels=() commands=()
    for item in "$@"; do
        labels+=("${item%%|*}")
        commands+=("${item#*|}")
        args+=(-n "${item%%|*}" "${item#*|}")
    done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times.json" "${args[@]}" >/dev/null 2>&1 ||
        { echo "machine_limit_bench: hyperfine failed on $group"; return; }
    local i=0
    while IFS= read -r median; do
        printf '%s\t%s\t%s\t%s\n' "$group" "${labels[$i]}" "$median" "$(peak_kb "${commands[$i]}")" >>"$results"
        i=$((i + 1))
    done < <(python3 -c 'import json,sys; [print(r["median"]) for r in json.load(open(sys.argv[1]))["results"]]' "$work/times.json")
}

rm -rf out && mkdir out
compare "batch of 120 JPEGs, 2-12 MP" \
    "zlvconvert -d out|rm -f out/*; $zlv -q -d out batch/*.jpg" \
    "djpeg -scale 1/8, xargs -P$(nproc)|ls batch/*.jpg | xargs -P$(nproc) -n 1 djpeg -scale 1/8 -outfile /dev/null" \
    "zlvconvert -d out -j 1|rm -f out/*; $zlv -q -j 1 -d out batch/*.jpg" \
    "zlvconvert -d out, replacing|$zlv -q -d out batch/*.jpg" \
    "rm -f out/* alone|rm -f out/*; true"

for mp in $sizes; do
    [ -f "photo$mp.bmp" ] || continue
    for picture in "photo$mp.jpg" "photo$mp-progressive.jpg"; do
        compare "$picture" "zlvconvert|$zlv -q -o out.zlv $picture" \
            "djpeg -scale 1/8|djpeg -scale 1/8 -outfile /dev/null $picture" \
            "GdkPixbuf decode|tools/pixbuf_decode $picture"
    done
    for picture in "photo$mp.png" "photo$mp-adam7.png"; do
        compare "$picture" "zlvconvert|$zlv -q -o out.zlv $picture" \
            "libpng, every row|tools/libpng_rows $picture" \
            "GdkPixbuf decode|tools/pixbuf_decode $picture"
    done
    compare "photo$mp.bmp" "zlvconvert|$zlv -q -o out.zlv photo$mp.bmp" \
        "GdkPixbuf decode|tools/pixbuf_decode photo$mp.bmp"
done

python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
groups = {}
for group, label, median, peak in rows:
    groups.setdefault(group, []).append((label, float(median), peak))
print("| input | command | median | x first | peak memory |")
print("|---|---|---|---|---|")
for group, entries in groups.items():
    first = entries[0][1]
    for label, median, peak in entries:
        peak_mb = f"{int(peak) / 1024:.1f} MB" if peak.isdigit() else "?"
        print(f"| {group} | {label} | {median * 1000:.1f} ms | {median / first:.2f} | {peak_mb} |")
def ratio(group, a, b):
    e = dict((l, m) for l, m, _ in groups.get(group, []))
    return e[a] / e[b] if a in e and b in e else None
print()
batch = "batch of 120 JPEGs, 2-12 MP"
for text, r, target in [
        ("batch: zlvconvert / xargs djpeg", ratio(batch, "zlvconvert -d out", next((l for l, _, _ in groups.get(batch, []) if l.startswith("djpeg")), "")), 1.3),
        ("batch: -j 1 / default", ratio(batch, "zlvconvert -d out -j 1", "zlvconvert -d out"), None),
        ("batch: replacing / new outputs", ratio(batch, "zlvconvert -d out, replacing", "zlvconvert -d out"), None)]:
    if r is not None:
        print(f"{text}: {r:.2f}" + (f" (target <= {target})" if target else ""))
for group in groups:
    if group.endswith(".jpg"):
        r = ratio(group, "zlvconvert", "djpeg -scale 1/8")
        print(f"{group}: zlvconvert / djpeg -scale 1/8 = {r:.2f} (target <= 1.1)")
    if group.endswith(".bmp"):
        r = ratio(group, "zlvconvert", "GdkPixbuf decode")
        print(f"{group}: zlvconvert / GdkPixbuf = {r:.2f} (target <= 0.5)")
PY
# This build against the baseline on the batch, interleaved, so that the
# shared machine's load falls on both alike (hyperfine runs one command's
# runs together): each round runs the two in turn, the order alternating, on
# new outputs and then replacing them; medians of RUNS rounds after one
# untimed round.
if [ -n "${ZELVANE_BENCH_BASELINE:-}" ] && [ -x "$ZELVANE_BENCH_BASELINE" ]; then
    python3 - "$zlv" "$(realpath "$ZELVANE_BENCH_BASELINE")" "$runs" <<'PY'
import glob, os, statistics, subprocess, sys, time
programs = {"zlvconvert": sys.argv[1], "baseline": sys.argv[2]}
runs = int(sys.argv[3])
inputs = sorted(glob.glob("batch/*.jpg"))
times = {}
def timed(program, fresh):
    if fresh:
        for output in glob.glob("out/*"):
            os.remove(output)
    start = time.perf_counter()
    subprocess.run([program, "-q", "-d", "out"] + inputs, check=True)
    return time.perf_counter() - start
for round in range(runs + 1):
    names = sorted(programs, reverse=round % 2 == 1)
    for fresh in (True, False):
        for name in names:
            elapsed = timed(programs[name], fresh)
            if round > 0:
                times.setdefault((name, fresh), []).append(elapsed)
for fresh, label in ((True, "new outputs"), (False, "replacing")):
    new = statistics.median(times[("zlvconvert", fresh)])
    old = statistics.median(times[("baseline", fresh)])
    print(f"batch interleaved, {label}: zlvconvert {new * 1000:.1f} ms, baseline {old * 1000:.1f} ms, "
          f"{new / old:.2f} (target <= 1.1)")
PY
fi
echo "raw figures: $results"
exit 0
