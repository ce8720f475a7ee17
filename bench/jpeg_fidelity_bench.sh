#!/usr/bin/env bash
# How close the JPEG reader's fitted copy is to the exact one (libjpeg's full
# decode, then an exact area average) over photos from 200 to 8000 pixels
# wide, with the figures of the earlier scale rule beside it
# (bench/jpeg_fidelity.cpp); then zlvconvert against "djpeg -scale 1/8" on
# the 24-megapixel JPEG (median of RUNS, hyperfine). A benchmark, not a
# test: it prints figures and never fails.
#
# Usage: bench/jpeg_fidelity_bench.sh [NATIVE_BUILD] [RUNS]
#   NATIVE_BUILD: a native build with decoding/ built (default build/native)
#   RUNS: timed runs per command (default 9)
#   ZELVANE_BENCH_DIR: where the photos are made once and kept
#   (default /tmp/zelvane-bench, in fidelity/)
# Needs: g++, imagemagick, libjpeg-turbo-progs, hyperfine, and apt-get to
# download (not install) python3-skimage, whose sample photos (a cat, coffee,
# an astronaut, motorcycles, a rocket, a retina, ...) are the real ones; the
# rest are fractal plasma with noise, as a photo has.
#
# Targets: every photo within 0.1 levels on average and with at most 0.5 %
# of its pixels 2 or more levels off; the 24 MP JPEG at most 1.1 x djpeg.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd) || exit 0
runs=${2:-9}
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/fidelity
mkdir -p "$work/photos" || exit 0
cd "$work" || exit 0

g++ -std=c++17 -O2 -o jpeg_fidelity "$root/bench/jpeg_fidelity.cpp" "$root/tests/support/jpeg_files.cpp" \
    -I"$root/pipeline" -I"$root/decoding" -I"$root/conversion" -I"$root/tests/support" \
    "$build/pipeline/libpipeline.a" "$build/decoding/libdecoding.a" "$build/conversion/libconversion.a" \
    $(pkg-config --libs gdk-pixbuf-2.0 libpng libjpeg libtiff-4) -lgif -lisal -lpthread || exit 0

# NAME QUALITY-AND-SAMPLING PPM: the three ways cameras and editors save.
encode() {
    case $2 in
    420) cjpeg -quality 90 -outfile "photos/$1.jpg" "$3" ;;
    444) cjpeg -quality 85 -sample 1x1 -outfile "photos/$1.jpg" "$3" ;;
    progressive) cjpeg -quality 92 -progressive -outfile "photos/$1.jpg" "$3" ;;
    esac
}

if [ ! -f photos/.made ]; then
    echo "making the photos ..."
    if [ ! -d skimage ]; then
        mkdir -p download && (cd download && apt-get download python3-skimage >/dev/null 2>&1) &&
            dpkg-deb -x download/python3-skimage_*.deb skimage-package &&
            mv skimage-package/usr/lib/python3/dist-packages/skimage/data skimage
        rm -rf download skimage-package
    fi
    # Real photos at their own size and shrunk (box filter, no smoothing).
    kinds=(420 444 progressive)
    i=0
    if [ -d skimage ]; then
        for spec in astronaut.png:512 astronaut.png:450 astronaut.png:300 chelsea.png:451 chelsea.png:200 \
                    coffee.png:600 coffee.png:500 coffee.png:333 coffee.png:250 motorcycle_left.png:741 \
                    motorcycle_left.png:400 motorcycle_right.png:640 rocket.jpg:640 rocket.jpg:427 \
                    hubble_deep_field.jpg:1000 hubble_deep_field.jpg:700 retina.jpg:1411 retina.jpg:900 \
                    ihc.png:512 color.png:371; do
            name=${spec%%:*}
            width=${spec##*:}
            convert "skimage/$name" -filter box -resize "${width}x" -depth 8 -type TrueColor ppm:photo.ppm &&
                encode "${name%.*}-$width" "${kinds[i % 3]}" photo.ppm
            i=$((i + 1))
        done
    else
        echo "(python3-skimage could not be downloaded: plasma pictures only)"
    fi
    # Photo-like pictures: plasma, slightly blurred, with sensor-like noise.
    # ImageMagick's resource policy stops short of 8000 x 6000 with the blur:
    # that one is four mirrored copies of 4000 x 3000 (bench/mirror_tiles.py).
    seed=20
    for size in 800x600 1000x667 1100x733 1200x900 1500x1000 2000x1333 2500x1666 3000x2000 4000x3000 \
                4000x2666 5000x3333 8000x6000; do
        for kind in 420 444 progressive; do
            seed=$((seed + 1))
            made=$size
            [ "$size" = 8000x6000 ] && made=4000x3000
            convert -size "$made" -seed "$seed" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian \
                -depth 8 ppm:photo.ppm || continue
            if [ "$made" != "$size" ]; then
                python3 "$root/bench/mirror_tiles.py" photo.ppm whole.ppm && mv whole.ppm photo.ppm || continue
            fi
            encode "plasma-${size}-$kind" "$kind" photo.ppm
        done
    done
    # The 24 MP photo of the other benchmarks: plasma, q90, 4:2:0.
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 ppm:photo.ppm &&
        cjpeg -quality 90 -outfile photos/plasma-24mp.jpg photo.ppm
    rm -f photo.ppm
    touch photos/.made
fi

echo "== fidelity: mean levels off and pixels 2+ levels off, against a full decode + exact area average"
./jpeg_fidelity photos/*.jpg

echo
echo "== the 24 MP JPEG: zlvconvert against djpeg -scale 1/8 (medians of $runs)"
zlv=$root/dist/zlvconvert
if [ -x "$zlv" ] && command -v hyperfine >/dev/null; then
    hyperfine -N -w 2 -r "$runs" --export-json speed.json \
        "djpeg -scale 1/8 -outfile /dev/null photos/plasma-24mp.jpg" \
        "$zlv -q photos/plasma-24mp.jpg -o out.zlv" >/dev/null 2>&1
    python3 - speed.json <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
djpeg, zlv = (r["median"] * 1000 for r in results)
print(f"djpeg -scale 1/8: {djpeg:.1f} ms, zlvconvert: {zlv:.1f} ms, ratio {zlv / djpeg:.2f} x")
PY
else
    echo "(needs dist/zlvconvert and hyperfine)"
fi
exit 0
