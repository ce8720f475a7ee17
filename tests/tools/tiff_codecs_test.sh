#!/usr/bin/env bash
# A TIFF in each codec Debian's libtiff has, written by its tiffcp: deflate,
# LZMA, ZSTD, WebP (at two quality levels), LERC, and JBIG for a bilevel one
# and for a bilevel 12000 x 12000 one in one strip.
# zlvconvert.exe under Wine must convert every one of them, to the bytes the
# Linux zlvconvert writes.
# Needs WINEPREFIX (a ready prefix), tiffcp (libtiff-tools), ImageMagick and python3.
# Fails, naming it, without the native tree's zlvconvert.
# Usage: tiff_codecs_test.sh ZLVCONVERT_EXE LINUX_ZLVCONVERT
set -u
exe=$(readlink -f "$1") linux=$(readlink -f "$2")
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"

if [ ! -x "$linux" ] || ! "$linux" --version >/dev/null 2>&1; then
    echo "FAIL: no runnable Linux zlvconvert at $2: build the native tree first (cmake --build --preset native, or bash scripts/build.sh)"
    exit 1
fi
for tool in tiffcp convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/zlvconvert-tiff-codecs-XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }
mkdir -p "$work/in" "$work/linux" "$work/windows"
cd "$work/in" || exit 1

# Odd-sized, every channel varying, 8 rows a strip so that every codec
# sees several strips.
convert -size 61x47 gradient:red-blue \( -size 47x61 gradient:yellow-black -rotate 90 \) \
        -compose multiply -composite -fill white -draw 'rectangle 3,3 9,7' -depth 8 -compress none source.tif
convert source.tif -monochrome -compress none bilevel.tif
for codec in zip lzma zstd webp webp:p100 lerc; do
    tiffcp -r 8 -c "$codec" source.tif "${codec//:/-}.tif" || { echo "FAIL: tiffcp -c $codec"; exit 1; }
done
tiffcp -c jbig bilevel.tif jbig.tif || { echo "FAIL: tiffcp -c jbig"; exit 1; }
# A JBIG strip of 18 MB, past the size other strips are read a row at a
# time in (libtiff's JBIG codec decodes whole strips only): black on the
# left half, white on the right.
python3 - 12000 big-bilevel.tif <<'PY' || { echo "FAIL: writing big-bilevel.tif"; exit 1; }
import struct, sys
side = int(sys.argv[1])
row_bytes = (side + 7) // 8
row = bytes(row_bytes // 2) + b'\xff' * (row_bytes - row_bytes // 2)
entries = [(256, 4, side), (257, 4, side), (258, 3, 1), (259, 3, 1), (262, 3, 1), (273, 4, 8 + 2 + 12 * 9 + 4),
           (277, 3, 1), (278, 4, side), (279, 4, row_bytes * side)]
ifd = struct.pack('<H', len(entries))
for tag, kind, value in entries:
    ifd += struct.pack('<HHI', tag, kind, 1) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
with open(sys.argv[2], 'wb') as f:
    f.write(b'II*\x00' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0) + row * side)
PY
tiffcp -c jbig big-bilevel.tif jbig-12000x12000.tif || { echo "FAIL: tiffcp -c jbig (12000 x 12000)"; exit 1; }
rm source.tif bilevel.tif big-bilevel.tif
inputs=(*.tif)

"$linux" -q -d "$work/linux" "${inputs[@]}" >"$work/linux.txt" 2>&1
wine "$exe" -q -d "$(winpath "$work/windows")" "${inputs[@]}" >"$work/windows.txt" 2>&1

failures=0
for input in "${inputs[@]}"; do
    output=${input%.tif}.zlv
    if [ ! -f "$work/linux/$output" ] || [ ! -f "$work/windows/$output" ]; then
        echo "FAIL: $input: not converted by$([ -f "$work/linux/$output" ] || echo " Linux")$([ -f "$work/windows/$output" ] || echo " Windows")" \
             "($(grep -hF -- "$input" "$work/linux.txt" "$work/windows.txt" | tr '\n' ' '))"
        failures=$((failures + 1))
    elif ! cmp -s "$work/linux/$output" "$work/windows/$output"; then
        echo "FAIL: $input: the two programs wrote different bytes"
        failures=$((failures + 1))
    else
        echo "same: $input"
    fi
done
[ $failures -eq 0 ] && echo "PASS" || echo "$failures failures"
[ $failures -eq 0 ]
