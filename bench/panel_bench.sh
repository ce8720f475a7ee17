#!/usr/bin/env bash
# The panel conversion's speed and memory: a 24 MP JPEG made into the
# ili9488's data (320 x 480, rgb666) against vipsthumbnail making a
# thumbnail of the same size from the same file, in the same run (medians
# of repeated runs by hyperfine, and their ratio); then the peak memory
# (/usr/bin/time) of every preset at 24 and 96 MP, fitted and filled. A
# benchmark, not a test: it prints figures and checks nothing.
#
# Usage: bench/panel_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert (scripts/build.sh)
#   RUNS: timed runs per command (default 9)
#   ZELVANE_BENCH_DIR: where the pictures are made once and kept
#     (default /tmp/zelvane-bench, in panel/; about 60 MB of files)
# Needs: hyperfine, time, imagemagick, libjpeg-turbo-progs, libvips-tools, python3.
#
# Targets: the ili9488 conversion no slower than vipsthumbnail; the peak
# under 16 MB for every preset at 24 and 96 MP.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=$(realpath "${1:-$root/dist/zlvconvert}")
runs=${2:-9}
[ -x "$tool" ] || { echo "panel_bench: no zlvconvert at $tool (build it: bash scripts/build.sh)"; exit 0; }
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/panel
mkdir -p "$work" || exit 0
cd "$work" || exit 0

# A photo-like 6000 x 4000 (fractal plasma, as zlvconvert_bench.sh), and
# its mirrored tiles at 12000 x 8000 (ImageMagick stops at 128 MP).
if [ ! -f photo24.jpg ] || [ ! -f photo96.jpg ]; then
    echo "making the 24 and 96 MP pictures ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 photo24.ppm &&
        cjpeg -quality 90 -outfile photo24.jpg photo24.ppm &&
        python3 "$root/bench/mirror_tiles.py" photo24.ppm photo96.ppm &&
        cjpeg -quality 90 -outfile photo96.jpg photo96.ppm
    rm -f photo24.ppm photo96.ppm
fi
ls -l photo24.jpg photo96.jpg

echo
echo "24 MP JPEG to 320 x 480 ($runs runs each, medians):"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json speed.json \
    -n "zlvconvert --panel ili9488" "$tool -q --panel ili9488 photo24.jpg -o ili9488.bin" \
    -n "vipsthumbnail 320x480" "vipsthumbnail photo24.jpg -s 320x480 -o vips.png" >speed.log 2>&1
python3 - speed.json <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, vips = runs["zlvconvert --panel ili9488"]["median"], runs["vipsthumbnail 320x480"]["median"]
for name, r in runs.items():
    print(f"  {name:24} {r['median'] * 1000:8.1f} ms (min {r['min'] * 1000:.1f}, max {r['max'] * 1000:.1f})")
print(f"  zlvconvert / vipsthumbnail: {ours / vips:.2f} ({'meets' if ours <= vips else 'misses'} the 1.0 target)")
PY

peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }
echo
echo "peak memory, MB (target: under 16):"
printf "  %-10s %10s %10s %10s %10s\n" panel "24 MP fit" "24 MP fill" "96 MP fit" "96 MP fill"
for panel in zelvane st7735 st7789 ili9341 gc9a01 ssd1351 ssd1331 ili9488 ssd1306 sh1106 pcd8544 ssd1327; do
    printf "  %-10s %10s %10s %10s %10s\n" "$panel" \
        "$(peak_mb "$tool" -q --panel "$panel" photo24.jpg -o out.bin)" \
        "$(peak_mb "$tool" -q --panel "$panel" --fill photo24.jpg -o out.bin)" \
        "$(peak_mb "$tool" -q --panel "$panel" photo96.jpg -o out.bin)" \
        "$(peak_mb "$tool" -q --panel "$panel" --fill photo96.jpg -o out.bin)"
done
exit 0
