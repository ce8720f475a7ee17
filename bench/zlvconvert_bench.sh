#!/usr/bin/env bash
# Times zlvconvert on 6000 x 4000 JPEG, PNG and BMP pictures (made here)
# against other tools on the same files: medians of repeated runs
# (hyperfine), ratios, and peak memory (/usr/bin/time -v). A benchmark, not
# a test: it prints figures and checks nothing.
#
# Usage: bench/zlvconvert_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR: a native build with zlvconvert built (default build/native)
#   RUNS: timed runs per command (default 7)
# Needs: hyperfine, time, libjpeg-turbo-progs, imagemagick, libvips-tools, python3.
#
# Targets: JPEG at most 1.2 x the "djpeg -scale 1/8" floor with peak memory
# under 20 MB; PNG and BMP at most 1.1 x a plain decode of the same file
# (zlvconvert_decode_only: the same decoders, every row, no resize).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The tools timed here, and Google Benchmark, are not part of the main install.
"$root/scripts/setup.sh" bench
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-7}
zlv=$root/dist/zlvconvert
[ -x "$zlv" ] || { echo "build zlvconvert first (cmake --build $build --target zlvconvert)"; exit 1; }
work=${ZLVCONVERT_BENCH_DIR:-$(mktemp -d /tmp/zlvconvert-bench-XXXXXX)}
mkdir -p "$work"
cd "$work"

# The plain-decode baseline, built against the same libraries as zlvconvert.
g++ -std=c++17 -O2 -o decode_only "$root/bench/zlvconvert_decode_only.cpp" \
    -I"$root/decoding" -I"$root/conversion" \
    "$build/decoding/libdecoding.a" "$build/conversion/libconversion.a" \
    $(pkg-config --libs gdk-pixbuf-2.0 libpng libjpeg libtiff-4) -lgif -lisal

# One photo-like picture (fractal plasma: smooth areas and fine detail), 8 bits.
if [ ! -f photo.jpg ]; then
    echo "making the 6000 x 4000 pictures ..."
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 photo.ppm
    cjpeg -quality 90 -outfile photo.jpg photo.ppm
    convert photo.ppm -define png:exclude-chunks=all -define png:compression-level=6 PNG24:photo.png
    convert photo.ppm BMP3:photo.bmp
    rm photo.ppm
fi
ls -l photo.jpg photo.png photo.bmp

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'; }

# bench NAME FORMAT: runs the commands given as "label|command" lines on stdin.
bench() {
    local name=$1
    local -a labels=() commands=()
    while IFS='|' read -r label command; do
        [ -n "$label" ] || continue
        labels+=("$label")
        commands+=("$command")
    done
    local -a args=()
    for i in "${!labels[@]}"; do args+=(-n "${labels[$i]}" "${commands[$i]}"); done
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" "${args[@]}" >"$name.log" 2>&1
    : >"$name.mem"
    for i in "${!labels[@]}"; do
        echo "${labels[$i]}|$(peak_kb bash -c "${commands[$i]}")" >>"$name.mem"
    done
}

bench jpeg <<COMMANDS
zlvconvert|$zlv -q photo.jpg -o out-jpg.zlv
djpeg -scale 1/8|djpeg -scale 1/8 -outfile /dev/null photo.jpg
convert jpeg:size=260x260|convert -define jpeg:size=260x260 photo.jpg -resize 130x130 out-im.png
vipsthumbnail 130x130|vipsthumbnail photo.jpg -s 130x130 -o out-vips.jpg
vips copy (full decode)|vips copy photo.jpg out.v
plain decode (same decoders, full size)|./decode_only photo.jpg
COMMANDS

for format in png bmp; do
    bench "$format" <<COMMANDS
zlvconvert|$zlv -q photo.$format -o out-$format.zlv
plain decode (same decoders)|./decode_only photo.$format
vips copy|vips copy photo.$format out.v
vipsthumbnail 130x130|vipsthumbnail photo.$format -s 130x130 -o out-vips.jpg
convert -resize 130x130|convert photo.$format -resize 130x130 out-im.png
COMMANDS
done

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
def load(name):
    runs = {r["command"]: r for r in json.load(open(os.path.join(work, name + ".json")))["results"]}
    mem = dict(line.rstrip("\n").split("|", 1) for line in open(os.path.join(work, name + ".mem")) if "|" in line)
    return runs, mem
targets = {"jpeg": ("djpeg -scale 1/8", 1.2), "png": ("plain decode (same decoders)", 1.1),
           "bmp": ("plain decode (same decoders)", 1.1)}
for name in ("jpeg", "png", "bmp"):
    runs, mem = load(name)
    base_label, limit = targets[name]
    base = runs[base_label]["median"]
    print(f"\n{name.upper()} 6000 x 4000 (median of {len(runs[base_label]['times'])} runs)")
    print(f"  {'command':42} {'median ms':>10} {'x ' + base_label[:14]:>18} {'peak MB':>9}")
    for label, r in runs.items():
        peak = mem.get(label, "")
        peak_mb = f"{int(peak) / 1024:.1f}" if peak.isdigit() else "?"
        print(f"  {label:42} {r['median'] * 1000:10.1f} {r['median'] / base:18.2f} {peak_mb:>9}")
    ratio = runs["zlvconvert"]["median"] / base
    verdict = "meets" if ratio <= limit else "misses"
    print(f"  zlvconvert / {base_label}: {ratio:.2f} ({verdict} the {limit} x target)")
    if name == "jpeg":
        peak = int(mem["zlvconvert"]) / 1024
        print(f"  zlvconvert peak memory {peak:.1f} MB ({'meets' if peak < 20 else 'misses'} the 20 MB target)")
PY
echo
echo "raw results: $work"
