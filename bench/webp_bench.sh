#!/usr/bin/env bash
# WebP against libwebp's own tools (Debian's webp package). A benchmark, not
# a test: it prints figures and never fails.
#   - Fidelity: for each photo, zlvconvert's panel picture of the WebP
#     against that of the PNG dwebp makes of it: the mean difference in
#     4-bit levels and the share of channels 2 or more levels off.
#   - Speed and memory: zlvconvert on the 24-megapixel WebPs against
#     "dwebp -ppm -o /dev/null" (median of RUNS, hyperfine; peak memory by
#     GNU time).
#
# Usage: bench/webp_bench.sh [ZLVCONVERT] [RUNS]
#   ZLVCONVERT: default dist/zlvconvert; RUNS: timed runs (default 9)
#   ZELVANE_BENCH_DIR: where the photos are made once and kept
#   (default /tmp/zelvane-bench, in webp/)
# Needs: imagemagick, webp, hyperfine, time.
#
# Targets: within 0.1 levels on average and under 1 % of pixels 2 or more
# levels off; the 24 MP WebP at most 1.2 x dwebp.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zlvconvert=$(readlink -f "${1:-$root/dist/zlvconvert}")
runs=${2:-9}
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/webp
mkdir -p "$work/photos" || exit 0
cd "$work" || exit 0

# Fractal plasma with a little noise, as a photo has; width x height.
photo() {
    [ -f "photos/$1.png" ] ||
        convert -seed 11 -size "$2" plasma:fractal -attenuate 0.3 +noise Gaussian "photos/$1.png"
}
if [ ! -f photos/.made ]; then
    echo "making the photos ..."
    for size in 200x150 640x480 1203x797 3000x2000 6000x4000; do
        photo "$size" "$size"
        cwebp -quiet -q 80 "photos/$size.png" -o "photos/lossy-$size.webp"
    done
    for size in 640x480 1203x797 6000x4000; do
        cwebp -quiet -lossless -z 1 "photos/$size.png" -o "photos/lossless-$size.webp"
    done
    convert photos/1203x797.png -alpha set -channel A -fx 'i/w' photos/alpha.png
    cwebp -quiet -q 80 photos/alpha.png -o photos/lossy-alpha-1203x797.webp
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

echo "fidelity: zlvconvert of the WebP against zlvconvert of dwebp's PNG (mean levels, channels 2+ off)"
for webp in photos/*.webp; do
    name=$(basename "$webp" .webp)
    dwebp -quiet "$webp" -o "$name-dwebp.png"
    "$zlvconvert" -q --format png "$webp" -o "$name-ours.png" &&
        "$zlvconvert" -q --format png "$name-dwebp.png" -o "$name-reference.png" || continue
    same=$(cmp -s "$name-ours.png" "$name-reference.png" && echo ", byte-identical")
    printf '  %-28s %s%s\n' "$name" "$(compare_levels "$name-ours.png" "$name-reference.png")" "$same"
    rm -f "$name-dwebp.png" "$name-ours.png" "$name-reference.png"
done

for webp in photos/lossy-6000x4000.webp photos/lossless-6000x4000.webp; do
    echo "speed: $webp (hyperfine, $runs runs)"
    hyperfine -N -w 1 -r "$runs" --export-json speed.json \
        "$zlvconvert -q $webp -o /dev/null" "dwebp -ppm $webp -o /dev/null" >/dev/null 2>&1 || continue
    python3 - <<'EOF'
import json
results = json.load(open("speed.json"))["results"]
ours, tool = results[0]["median"], results[1]["median"]
print("  zlvconvert %.3f s, dwebp -ppm %.3f s: %.2f x" % (ours, tool, ours / tool))
EOF
    for command in "$zlvconvert -q $webp -o /dev/null" "dwebp -ppm $webp -o /dev/null"; do
        /usr/bin/time -f "  peak %M KB: $command" $command 2>&1 >/dev/null | tail -1
    done
done
