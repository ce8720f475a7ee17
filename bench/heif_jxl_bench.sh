#!/usr/bin/env bash
# HEIC, AVIF and JPEG XL against the libraries' own decoder tools:
#   - Fidelity: for each photo, zlvconvert's panel picture of the file
#     against zlvconvert's panel picture of the PNG the tool makes of it
#     (heif-convert, avifdec, djxl): mean difference in 4-bit levels and
#     the share of channels 2 or more levels off.
#   - Speed and memory: zlvconvert on the 24-megapixel files against the
#     tool decoding them (heif-convert and avifdec to Y4M, which skips
#     their RGB conversion, djxl to PPM; djxl on all cores and on one).
# A benchmark, not a test: it prints figures and never fails.
#
# Usage: bench/heif_jxl_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert; RUNS: timed runs (default 7)
# Needs: imagemagick, libheif-examples, libavif-bin, libjxl-tools,
# hyperfine, time.
#
# Targets: within 0.1 levels on average and under 1 % of pixels 2 or more
# levels off; the 24 MP files at most 1.2 x the tool.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zlvconvert=$(readlink -f "${1:-$root/dist/zlvconvert}")
runs=${2:-7}
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/heif-jxl
mkdir -p "$work/photos" || exit 0
cd "$work" || exit 0

if [ ! -f photos/.made ]; then
    echo "making the photos ..."
    for size in 640x480 1203x797 6000x4000; do
        convert -seed 11 -size "$size" plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 "photos/$size.png"
        heif-enc -q 85 -o "photos/$size.heic" "photos/$size.png" >/dev/null
        avifenc -s 8 -j 2 --min 10 --max 30 "photos/$size.png" "photos/$size.avif" >/dev/null
        cjxl "photos/$size.png" "photos/$size.jxl" -d 1 -e 3 >/dev/null 2>&1
        cjxl "photos/$size.png" "photos/lossless-$size.jxl" -d 0 -e 1 >/dev/null 2>&1
    done
    touch photos/.made
fi

# The panel picture's channels as 4-bit levels: A.png B.png -> "mean share".
compare_levels() {
    python3 - "$1" "$2" <<'EOF'
import subprocess, sys
def raw(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
a, b = raw(sys.argv[1]), raw(sys.argv[2])
if len(a) != len(b):
    print("sizes differ"); sys.exit()
levels = [abs(x // 17 - y // 17) for x, y in zip(a, b)]
print("%.4f %.3f%%" % (sum(levels) / len(levels), 100.0 * sum(1 for d in levels if d >= 2) / len(levels)))
EOF
}

# The tool that decodes FILE to OUT.
decode_with_tool() {
    case "$1" in
    *.heic) heif-convert "$1" "$2" >/dev/null ;;
    *.avif) avifdec "$1" "$2" >/dev/null ;;
    *.jxl) djxl "$1" "$2" >/dev/null 2>&1 ;;
    esac
}

echo "fidelity: zlvconvert of the file against zlvconvert of the tool's PNG (mean levels, channels 2+ off)"
for file in photos/*.heic photos/*.avif photos/*.jxl; do
    name=$(basename "$file")
    decode_with_tool "$file" "$name-tool.png" &&
        "$zlvconvert" -q --format png "$file" -o "$name-ours.png" &&
        "$zlvconvert" -q --format png "$name-tool.png" -o "$name-reference.png" || continue
    same=$(cmp -s "$name-ours.png" "$name-reference.png" && echo ", byte-identical")
    printf '  %-28s %s%s\n' "$name" "$(compare_levels "$name-ours.png" "$name-reference.png")" "$same"
    rm -f "$name"-*.png
done

speed() {
    echo "speed: $1 against $2 (hyperfine, $runs runs)"
    hyperfine -N -w 1 -r "$runs" --export-json speed.json "$zlvconvert -q $1 -o /dev/null" "$2" >/dev/null 2>&1 ||
        return
    python3 - <<'EOF'
import json
results = json.load(open("speed.json"))["results"]
ours, tool = results[0]["median"], results[1]["median"]
print("  zlvconvert %.3f s, tool %.3f s: %.2f x (wall)" % (ours, tool, ours / tool))
EOF
    for command in "$zlvconvert -q $1 -o /dev/null" "$2"; do
        /usr/bin/time -f "  %U s user, peak %M KB: $command" $command 2>&1 >/dev/null | tail -1
    done
}
speed photos/6000x4000.heic "heif-convert photos/6000x4000.heic $work/out.y4m"
speed photos/6000x4000.avif "avifdec photos/6000x4000.avif $work/out.y4m"
speed photos/6000x4000.jxl "djxl photos/6000x4000.jxl $work/out.ppm"
speed photos/6000x4000.jxl "djxl --num_threads=1 photos/6000x4000.jxl $work/out.ppm"
speed photos/lossless-6000x4000.jxl "djxl --num_threads=1 photos/lossless-6000x4000.jxl $work/out.ppm"
rm -f "$work/out.y4m" "$work/out.ppm"
