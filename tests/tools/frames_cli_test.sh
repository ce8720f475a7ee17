#!/usr/bin/env bash
# zlvconvert --frames on an animated GIF Pillow writes (offsets, transparency,
# every disposal): one .zlv per frame named NAME-000..., progress lines with
# delays, the C output of all frames compiling as C99 with every warning an
# error (as a header included twice and as a .c) and holding exactly the
# frames' .zlv bytes, a still as one frame, a cut file writing nothing, and
# the usage errors.
# Usage: frames_cli_test.sh ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zlv=$1
if ! command -v cc >/dev/null || ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    echo "SKIP: needs cc and Pillow (python3-pil)"
    exit 77
fi
work=$(mktemp -d /tmp/zlvconvert-frames-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program=("$zlv")
source "$here/cli_checks.sh"
/usr/bin/python3 "$here/make_animated_gif.py" anim.gif || { echo "cannot write the animation"; exit 1; }

check "frames" run 0 --frames anim.gif
check "six frames beside the input" test "$(ls anim-*.zlv | tr '\n' ' ')" = \
    "anim-000.zlv anim-001.zlv anim-002.zlv anim-003.zlv anim-004.zlv anim-005.zlv "
check "progress line with the delay" has "^\[3/6\] anim.gif -> anim-002.zlv 130x75 mode 2, 60 ms$" stderr.txt
check "first frame is the still" run 0 anim.gif -o still.zlv
check "first frame bytes" same anim-000.zlv still.zlv
check "frames differ" test "$(cmp -s anim-000.zlv anim-003.zlv; echo $?)" -eq 1
mkdir out
check "frames to -o's name" run 0 --frames --two-bytes anim.gif -o out/walk.zlv
check "named from -o" test -f out/walk-005.zlv -a ! -e out/walk-006.zlv
check "frames as png" run 0 --frames --format png anim.gif -d out
check "png frames" test -f out/anim-000.png -a -f out/anim-005.png

# The C output: the array is the frames' .zlv files back to back.
cat anim-00?.zlv >all.bin
check "c output" run 0 --frames --format c anim.gif -o anim.h
check "c progress line" has "^anim.gif -> anim.h 130x75 mode 2, 6 frames$" stderr.txt
cat >dump.c <<'C'
#include <stdio.h>
#include "anim.h"
#include "anim.h"
int main(void) {
    size_t i;
    if (ANIM_FRAME_COUNT != 6 || ANIM_FRAME_SIZE != 14628 || anim_offsets[5] != 5 * 14628 || anim_delays_ms[2] != 60)
        return 1;
    for (i = 0; i < sizeof anim; ++i)
        putchar(anim[i]);
    return 0;
}
C
check "header compiles" cc -std=c99 -pedantic -Wall -Wextra -Werror dump.c -o dump
check "array holds the frames" sh -c './dump >dumped.bin && cmp -s dumped.bin all.bin'
check "c file with words and an attribute" run 0 --frames --format c --two-bytes --c-type uint16_t --c-name walk \
    --c-attribute '__attribute__((aligned(4)))' anim.gif -o walk.c
check "c file has external linkage" has "^const uint32_t walk_offsets\[6\] __attribute__((aligned(4))) = {" walk.c
check "c file compiles" cc -std=c99 -pedantic -Wall -Wextra -Werror -c walk.c -o walk.o

# --panel-fix and --rotate apply to every frame: each frame's .zlv made
# for the faulty panel, in both the files and the C array.
check "frames with panel-fix" run 0 --frames --panel-fix nibbles,mirrored anim.gif -o fixed.zlv
for i in 0 1 2 3 4 5; do
    check "frame $i made for the panel" run 0 --panel-fix nibbles,mirrored "anim-00$i.zlv" -o "ref-00$i.zlv"
    check "frame $i as its .zlv fixed" same "fixed-00$i.zlv" "ref-00$i.zlv"
done
check "c frames with panel-fix" run 0 --frames --format c --panel-fix nibbles,mirrored anim.gif -o anim.h
check "fixed header compiles" cc -std=c99 -pedantic -Wall -Wextra -Werror dump.c -o dump
cat ref-00?.zlv >fixed.bin
check "array holds the fixed frames" sh -c './dump >dumped.bin && cmp -s dumped.bin fixed.bin'
check "frames turned" run 0 --frames --rotate 90 anim.gif -o turned.zlv
check "frames fitted turned" has "^\[1/6\] anim.gif -> turned-000.zlv [0-9]*x130 mode 2, " stderr.txt

# A still gives one frame; a cut animation writes nothing.
check "still picture" run 0 --frames out/anim-000.png --format wiring -o sheet.png
check "still as frame 000" test -f sheet-000.png -a ! -e sheet-001.png
head -c 3000 anim.gif >cut.gif
check "cut animation fails" run 1 --frames cut.gif
check "cut named" has "cut.gif: cannot decode (GIF image data is cut short)$" stderr.txt
check "cut wrote nothing" test ! -e cut-000.zlv

check "two inputs" run 2 --frames anim.gif still.zlv -d out
check "two inputs named" has "^zlvconvert: --frames takes one input" stderr.txt
check "with --info" run 2 --frames --info anim.gif
check "with --test-card" run 2 --frames --test-card -o card.zlv
finish zlvconvert_frames
