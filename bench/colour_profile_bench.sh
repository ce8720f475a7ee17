#!/usr/bin/env bash
# What applying an embedded colour profile gives and costs. A photo exported
# "in Adobe RGB" (its sRGB pixels converted to an Adobe RGB (1998)-like
# profile by Little CMS, the profile embedded: bench/colour_profile_photo.cpp)
# is converted by zlvconvert with the profile applied and with
# --keep-colours (today's stored values), each against the sRGB original's
# .zlv: the mean difference in 4-bit levels over every channel, and the share
# of pixels with a channel 2 or more levels off. Then the time a 24 MP
# profiled JPEG and PNG take against the same files without the profile
# (median of RUNS, hyperfine). A benchmark, not a test: it prints figures and
# never fails.
#
# Usage: bench/colour_profile_bench.sh [RUNS]
#   zlvconvert is dist/zlvconvert (ZELVANE_DIST_DIR where set).
#   ZELVANE_BENCH_DIR: where the photos are made once and kept
#   (default /tmp/zelvane-bench, in colour/)
# Needs: g++, liblcms2-dev, imagemagick, libjpeg-turbo-progs, hyperfine.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-9}
zlv=${ZELVANE_DIST_DIR:-$root/dist}/zlvconvert
[ -x "$zlv" ] || { echo "build it first: $zlv"; exit 0; }
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/colour
mkdir -p "$work/out" || exit 0
cd "$work" || exit 0
g++ -std=c++17 -O2 -o colour_profile_photo "$root/bench/colour_profile_photo.cpp" -llcms2 || exit 0

# NAME W H SEED: an sRGB "photo" (fractal plasma with noise, as a photo has),
# its Adobe RGB copy as JPEG (quality 95) and PNG, each with and without
# the profile.
make_photo() {
    [ -f "$1-adobe-profiled.png" ] && return
    convert -size "$2x$3" -seed "$4" plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 "$1-srgb.ppm"
    ./colour_profile_photo adobe.icc "$1-srgb.ppm" "$1-adobe.ppm" || return
    cjpeg -quality 95 -outfile "$1-srgb.jpg" "$1-srgb.ppm"
    cjpeg -quality 95 -outfile "$1-adobe-bare.jpg" "$1-adobe.ppm"
    cjpeg -quality 95 -icc adobe.icc -outfile "$1-adobe-profiled.jpg" "$1-adobe.ppm"
    convert "$1-srgb.ppm" "$1-srgb.png"
    convert "$1-adobe.ppm" "$1-adobe-bare.png"
    convert "$1-adobe.ppm" -profile adobe.icc "$1-adobe-profiled.png"
}

# Mean level difference and the % of pixels 2+ levels off, two mode-4 .zlv files.
compare() {
    python3 - "$1" "$2" <<'PY'
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
assert a[:3] == b[:3] and a[0] == 4, "same size, mode 4"
pa, pb = a[3:], b[3:]
levels = lambda d, i: ((d[i] & 15), d[i + 1] >> 4, d[i + 1] & 15)
total = off = 0
n = len(pa) // 2
for i in range(0, len(pa), 2):
    d = [abs(x - y) for x, y in zip(levels(pa, i), levels(pb, i))]
    total += sum(d)
    off += max(d) >= 2
print(f"{total / (3 * n):.3f} levels, {100 * off / n:.1f} % of pixels 2+ off")
PY
}

echo "fidelity against the sRGB original (4-bit levels, 130 x 130, --two-bytes):"
for spec in "photo-3000 3000 2000 11" "photo-1200 1200 1600 5"; do
    set -- $spec
    make_photo "$1" "$2" "$3" "$4"
    for kind in jpg png; do
        "$zlv" --two-bytes "$1-srgb.$kind" -o "out/$1-srgb-$kind.zlv" >/dev/null 2>&1
        "$zlv" --two-bytes --keep-colours "$1-adobe-profiled.$kind" -o "out/$1-kept-$kind.zlv" >/dev/null 2>&1
        "$zlv" --two-bytes "$1-adobe-profiled.$kind" -o "out/$1-applied-$kind.zlv" >/dev/null 2>&1
        "$zlv" --two-bytes "$1-adobe-bare.$kind" -o "out/$1-bare-$kind.zlv" >/dev/null 2>&1
        printf '  %-11s %s  stored values (before): %s\n' "$1" "$kind" "$(compare "out/$1-srgb-$kind.zlv" "out/$1-kept-$kind.zlv")"
        printf '  %-11s %s  profile applied (now):  %s\n' "$1" "$kind" "$(compare "out/$1-srgb-$kind.zlv" "out/$1-applied-$kind.zlv")"
        cmp -s "out/$1-bare-$kind.zlv" "out/$1-kept-$kind.zlv" &&
            echo "               without the profile: the same bytes as --keep-colours"
    done
done

echo "speed: 24 MP, the profile applied against the same file without it:"
make_photo photo-24mp 6000 4000 7
for kind in jpg png; do
    hyperfine -N -w 1 -r "$runs" --export-json "out/speed-$kind.json" \
        "$zlv photo-24mp-adobe-profiled.$kind -o out/p.zlv" "$zlv photo-24mp-adobe-bare.$kind -o out/b.zlv" >/dev/null 2>&1
    python3 - "out/speed-$kind.json" "$kind" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
p, b = r[0]["median"], r[1]["median"]
print(f"  {sys.argv[2]}: profiled {p:.3f} s, bare {b:.3f} s (medians), {p / b:.3f} x")
PY
done
