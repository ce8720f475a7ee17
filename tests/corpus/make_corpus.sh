#!/usr/bin/env bash
# Gathers the pictures every program must treat alike into one flat folder:
#   - the sample and test pictures that ship inside the Debian source packages
#     scripts/windows-libraries.sh unpacks (libpng's suites, libjpeg-turbo's
#     test images, giflib's and libtiff's pictures), under build/deps/src;
#   - BMPs in the variants ImageMagick writes (core and info headers, V5,
#     1/4/8/16/24/32 bits, bitfields, RLE8), PNM and TGA files of each kind
#     it writes, and TIFFs in each of libtiff's
#     codecs (tiffcp), made from one small asymmetric picture;
#   - WebPs as Debian's cwebp, img2webp and webpmux write them: lossy,
#     lossless, with alpha, odd-sized, large enough to be reduced, animated,
#     with an EXIF orientation;
#   - pictures with an Adobe RGB-like colour profile (PNG, JPEG, TIFF, WebP),
#     grey ones (PNG, JPEG) with a grey profile,
#     and PNGs of a second, cut or sRGB-flanked profile (colour_profiles.py);
#   - cut copies of a handful of those files, cut at several points;
#   - when ZELVANE_HOSTILE_FILES names the native build's hostile_files
#     program, its crafted hostile files (size claims over tiny bodies,
#     decompression, RLE and LZW bombs, scan floods, cut copies), but for
#     the few decoded through one buffer of hundreds of megabytes.
# Usage: make_corpus.sh OUT_DIR [SOURCES_DIR]. Prints the number of files.
# Exits 77 when the source pictures are not there (the sources were never
# fetched), so a test can skip.
set -euo pipefail
out=$1
sources=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/deps/src}
if [ ! -d "$sources" ] || [ -z "$(ls -A "$sources" 2>/dev/null)" ]; then
    echo "no source pictures in $sources (run scripts/windows-libraries.sh)" >&2
    exit 77
fi
rm -rf "$out"
mkdir -p "$out"

# Flat names that keep where each file came from: libpng1.6-contrib-pngsuite-basn0g01.png
while IFS= read -r -d '' file; do
    relative=${file#"$sources"/}
    relative=${relative/\/tree\//\/}
    name=${relative//\//-}
    name=${name// /_}
    # One output per input: a second file of the same stem is left out.
    stem=${name%.*}
    compgen -G "$out/$stem.*" >/dev/null && continue
    cp "$file" "$out/$name"
done < <(find "$sources" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
                                   -o -iname '*.bmp' -o -iname '*.tif' -o -iname '*.tiff' \) -print0 | sort -z)

if command -v convert >/dev/null; then
    made=$(mktemp -d)
    trap 'rm -rf "$made"' EXIT
    # Odd-sized and asymmetric: flips, off-by-ones and channel swaps all show.
    convert -size 37x23 gradient:red-blue \( -size 23x37 gradient:yellow-black -rotate 90 \) \
            -compose multiply -composite -fill white -draw 'rectangle 2,2 8,6' "$made/source.png"
    # variant NAME FORMAT [OPTIONS...]: FORMAT is ImageMagick's BMP2 (core
    # header), BMP3 (info header) or BMP (V5 header).
    variant() {
        local name=$1 format=$2
        shift 2
        convert "$made/source.png" "$@" "$format:$out/bmp-$name.bmp"
    }
    variant core-24 BMP2
    variant info-24 BMP3
    variant v5-32 BMP
    variant v5-32-alpha BMP -alpha set -channel A -fx 0.5
    variant v5-565 BMP -alpha off -define bmp:subtype=RGB565
    variant v5-555 BMP -alpha off -define bmp:subtype=RGB555
    variant v5-4444 BMP -define bmp:subtype=ARGB4444
    variant info-8 BMP3 -type Palette -colors 200
    variant core-8 BMP2 -type Palette -colors 200
    variant info-4 BMP3 -type Palette -colors 12
    variant info-1 BMP3 -type Bilevel
    variant info-rle8 BMP3 -type Palette -colors 200 -compress RLE
    variant info-rle8-few BMP3 -type Palette -colors 12 -compress RLE
    # PNM and TGA, which our own readers read in every program, as ImageMagick writes them.
    pnm() {
        local name=$1 format=$2
        shift 2
        convert "$made/source.png" "$@" "$format:$out/$name"
    }
    pnm pnm-ppm-binary.ppm ppm -depth 8
    pnm pnm-ppm-binary-16.ppm ppm -depth 16
    pnm pnm-ppm-text.ppm ppm -depth 8 -compress none
    pnm pnm-pgm-binary.pgm pgm -depth 8
    pnm pnm-pgm-text-16.pgm pgm -depth 16 -compress none
    pnm pnm-pbm-binary.pbm pbm
    pnm pnm-pbm-text.pbm pbm -compress none
    pnm pnm-pam-rgb-alpha.pam pam -alpha set -channel A -fx 0.5
    pnm tga-true-24.tga tga
    pnm tga-true-32-alpha.tga tga -alpha set -channel A -fx 0.5
    pnm tga-rle-24.tga tga -compress RLE
    pnm tga-mapped-8.tga tga -type Palette -colors 200
    pnm tga-rle-grey-8.tga tga -colorspace gray -compress RLE
    # The same picture in each of libtiff's codecs, as Debian's tiffcp writes them.
    if command -v tiffcp >/dev/null; then
        convert "$made/source.png" -depth 8 -compress none "$made/source.tif"
        convert "$made/source.png" -monochrome -compress none "$made/bilevel.tif"
        for codec in zip lzma zstd webp lerc; do
            tiffcp -r 8 -c "$codec" "$made/source.tif" "$out/tiff-codec-$codec.tif"
        done
        tiffcp -c jbig "$made/bilevel.tif" "$out/tiff-codec-jbig.tif"
    fi
    if command -v cwebp >/dev/null && command -v img2webp >/dev/null && command -v webpmux >/dev/null; then
        convert "$made/source.png" -alpha set -channel A -fx 'i/w' "$made/alpha.png"
        # Larger than the panel, so it is fitted; a noise of fine detail.
        convert -seed 7 -size 1203x797 plasma:fractal "$made/large.png" 2>/dev/null ||
            convert -size 1203x797 gradient:green-purple "$made/large.png"
        cwebp -quiet -q 80 "$made/source.png" -o "$out/webp-lossy.webp"
        cwebp -quiet -lossless "$made/source.png" -o "$out/webp-lossless.webp"
        cwebp -quiet -q 80 "$made/alpha.png" -o "$out/webp-lossy-alpha.webp"
        cwebp -quiet -lossless -exact "$made/alpha.png" -o "$out/webp-lossless-alpha.webp"
        cwebp -quiet -q 75 "$made/large.png" -o "$out/webp-lossy-1203x797.webp"
        # Lossless over a gradient: a large picture in a small file.
        convert -size 1203x797 gradient:green-purple "$made/gradient.png"
        cwebp -quiet -lossless "$made/gradient.png" -o "$out/webp-lossless-1203x797.webp"
        convert "$made/source.png" -flop "$made/flopped.png"
        img2webp -q 80 -d 100 "$made/source.png" -lossless "$made/flopped.png" -o "$out/webp-animated.webp" 2>/dev/null
        # An EXIF block of one entry, orientation 6 (turn a quarter clockwise).
        printf 'II*\0\10\0\0\0\1\0\022\001\3\0\1\0\0\0\6\0\0\0\0\0\0\0' > "$made/exif.bin"
        webpmux -set exif "$made/exif.bin" "$out/webp-lossy.webp" -o "$out/webp-exif-rotate-90.webp" >/dev/null 2>&1
    fi
    # An Adobe RGB-like profile in each format that carries one (a stem of
    # its own each, as every file has), and PNG's
    # colour chunks in the numbers and orders the readers weigh
    # (colour_profiles.py): every program applies or ignores it alike.
    if command -v python3 >/dev/null; then
        here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
        python3 "$here/colour_profiles.py" profile "$made/adobe.icc"
        convert "$made/source.png" -profile "$made/adobe.icc" "$out/profile-adobe-png.png"
        convert "$made/source.png" -profile "$made/adobe.icc" -interlace PNG "$out/profile-adobe-interlaced-png.png"
        convert "$made/source.png" -profile "$made/adobe.icc" -quality 90 "$out/profile-adobe-jpeg.jpg"
        convert "$made/source.png" -profile "$made/adobe.icc" -depth 8 -compress zip "$out/profile-adobe-tiff.tif"
        command -v cwebp >/dev/null &&
            cwebp -quiet -q 80 -metadata icc "$out/profile-adobe-png.png" -o "$out/profile-adobe-webp.webp"
        python3 "$here/colour_profiles.py" png-cases "$out/profile-adobe-png.png" "$out/profile-png"
        python3 "$here/colour_profiles.py" grey-profile "$made/grey.icc"
        convert "$made/source.png" -colorspace gray -profile "$made/grey.icc" "$out/profile-grey-png.png"
        convert "$made/source.png" -colorspace gray -profile "$made/grey.icc" -quality 90 "$out/profile-grey-jpeg.jpg"
    fi
fi

# Cut copies: in the header, early in the data, half way, one byte short.
for name in libjpeg-turbo-testimages-testorig.jpg libpng1.6-contrib-pngsuite-basn2c08.png \
            giflib-pic-porsche.gif tiff-test-images-rgb-3c-8b.tiff bmp-info-24.bmp bmp-info-rle8.bmp \
            pnm-ppm-binary.ppm pnm-pgm-binary.pgm tga-true-24.tga tga-rle-24.tga \
            webp-lossy-1203x797.webp webp-lossless.webp webp-animated.webp; do
    [ -f "$out/$name" ] || continue
    size=$(stat -c %s "$out/$name")
    for cut in 20 $((size / 10)) $((size / 2)) $((size - 1)); do
        [ "$cut" -gt 0 ] && [ "$cut" -lt "$size" ] || continue
        head -c "$cut" "$out/$name" > "$out/cut-$cut-$name"
    done
done
if [ -n "${ZELVANE_HOSTILE_FILES:-}" ] && [ -x "$ZELVANE_HOSTILE_FILES" ]; then
    hostile=$(mktemp -d)
    # Without the files decoded through one buffer of hundreds of megabytes:
    # zlvconvert.exe is a 32-bit process, whose batch workers cannot all
    # hold such a buffer at once.
    "$ZELVANE_HOSTILE_FILES" "$hostile" --no-huge-buffers >/dev/null
    for file in "$hostile"/*; do cp "$file" "$out/hostile-$(basename "$file")"; done
    rm -rf "$hostile"
fi
ls "$out" | wc -l
