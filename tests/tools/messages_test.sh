#!/usr/bin/env bash
# zlvconvert's texts for what once went unsaid or was said wrong, one row
# each: what is run, its exit status, and the line that must (or must not)
# appear on standard error.
# Usage: messages_test.sh ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/zlvconvert-messages-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program=("$1")
source "$here/cli_checks.sh"

# A 1 x 1 PNG, a mode-4 and a mode-2 .zlv (the test card), and a .zlv under
# a name without its extension.
/usr/bin/python3 - <<'PY' || { echo "cannot write the PNG"; exit 1; }
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"\x00\x10\x20\x30")) + chunk(b"IEND", b"")
open("dot.png", "wb").write(png)
PY
"${program[@]}" -q --test-card --two-bytes -o card4.zlv && "${program[@]}" -q --test-card -o card2.zlv &&
    cp card4.zlv card4-no-extension || { echo "cannot write the .zlv files"; exit 1; }

# name | exit | arguments (split on spaces) | has or lacks | pattern on stderr
rows=(
    "uint16_t on a mode-4 .zlv needs no --two-bytes|0|--format c --c-type uint16_t card4.zlv -o w.h|lacks|two-bytes"
    "uint16_t on a mode-2 .zlv says its mode|1|--format c --c-type uint16_t card2.zlv -o w.h|has|card2.zlv: --c-type uint16_t holds mode-4 pixels only, and this is mode 2"
    "uint16_t on a mode-2 picture says the same|1|--format c --c-type uint16_t dot.png -o w.h|has|dot.png: --c-type uint16_t holds mode-4 pixels only, and this is mode 2"
    "a .zlv without its extension, --info|0|--info card4-no-extension|lacks|."
    "a .zlv without its extension, --format png|0|--format png card4-no-extension -o p.png|has|card4-no-extension -> p.png 130x130 mode 4$"
    "a 1-pixel width kept odd says so|0|--two-bytes dot.png -o d.zlv|has|1x1 mode 4 (odd width kept: 1 pixel wide)$"
    "a clash refuses the whole batch|1|card4.zlv card4.zlv -d .|has|nothing converted"
    "a C array past 32,767 bytes is warned of|0|--format c card4.zlv -o big.h|has|warning: big.h: the array is 33803 bytes, more than the 32767"
    "a C array within 32,767 bytes is not|0|--format c card2.zlv -o small.h|lacks|warning"
    "-q leaves the size warning to the header's comment|0|-q --format c card4.zlv -o big-q.h|lacks|warning"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name status args which pattern <<<"$row"
    # shellcheck disable=SC2086
    check "$name: exit" run "$status" $args
    if [ "$which" = has ]; then
        check "$name: text" has "$pattern" stderr.txt
    else
        check "$name: text" eval "! grep -q -e \"\$pattern\" stderr.txt"
    fi
done
check "the warning is in the header's comment" has "The array is 33803 bytes: more than the 32767" big.h
check "no warning in a small header" eval "! grep -q 'more than the 32767' small.h"

finish zlvconvert_messages
