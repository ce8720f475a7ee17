#!/usr/bin/env bash
# Drives the built zlvconvert as a user would: exit codes, the messages on
# stderr, atomic output, and the C and PNG formats.
# Usage: zlvconvert_cli_test.sh ZLVCONVERT FIXTURE_MAKER
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zlv=$1
make_fixtures=$2
work=$(mktemp -d /tmp/zlvconvert-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$make_fixtures" "$work" || { echo "cannot make fixtures"; exit 1; }

program=("$zlv")
source "$here/cli_checks.sh"
no_temporaries() { ! ls -A "$1" | grep -q '^\.' || { echo "  temporary files left in $1"; return 1; }; }

# Help, version, usage errors.
check "help" run 0 --help
check "help text" has "^Usage: zlvconvert \[options\] INPUT" stdout.txt
check "version" run 0 --version
check "version text" has "^zlvconvert [0-9]" stdout.txt
for args in "" "--bogus picture.bmp" "-o x.zlv picture.bmp picture.png" "--format gif picture.bmp" \
            "--dither random picture.bmp" "--max-pixels 0 picture.bmp" "--memory-budget 0 picture.bmp" \
            "--memory-budget 1.5 picture.bmp" "-o"; do
    # shellcheck disable=SC2086
    check "usage error: '$args'" run 2 $args
    check "usage hint: '$args'" has "Try 'zlvconvert --help'" stderr.txt
done
# Empty output names, and -o and -d naming the wrong kind of thing, are
# usage errors found before anything is read or written.
mkdir a_folder
for args in "-o|" "--output=" "-d|" "-o|a_folder" "-d|picture.png"; do
    IFS='|' read -r -a words <<<"$args"
    [ "${#words[@]}" -eq 1 ] && words+=("")
    check "usage error: ${words[*]@Q}" run 2 "${words[@]}" picture.bmp
    check "usage hint: ${words[*]@Q}" has "Try 'zlvconvert --help'" stderr.txt
    check "nothing written for ${words[*]@Q}" test ! -e picture.zlv -a -z "$(ls -A a_folder)"
done

# Lossless pictures give exactly the core's bytes from the same pixels.
for source in picture.bmp picture.png; do
    check "$source converts" run 0 "$source" -o plain.zlv
    check "$source equals the core" same plain.zlv expected-picture.zlv
    check "$source progress line" has "^\[1/1\] $source -> plain.zlv 130x87 mode 2$" stderr.txt
    check "$source two bytes" run 0 --two-bytes "$source" -o two.zlv
    check "$source two bytes equals the core" same two.zlv expected-picture-two-bytes.zlv
    check "$source stretch" run 0 --stretch "$source" -o stretch.zlv
    check "$source stretch equals the core" same stretch.zlv expected-picture-stretch.zlv
done
check "odd width made even" run 0 --two-bytes odd.bmp -o odd.zlv
check "odd width message" has "98x77 mode 4 (odd width made even)$" stderr.txt
check "jpeg converts" run 0 photo.jpg -o photo.zlv
check "jpeg size" has "130x97 mode 2$" stderr.txt
check "existing output is replaced" run 0 picture.bmp -o plain.zlv
check "replaced output is right" same plain.zlv expected-picture.zlv
mkdir beside && cp picture.bmp beside/
check "no -o: output beside the input" run 0 beside/picture.bmp
check "beside output" same beside/picture.zlv expected-picture.zlv

# A batch with unreadable and corrupt inputs converts the rest and exits 1.
mkdir batch out
cp picture.bmp batch/one.bmp
cp picture.png batch/two.png
cp corrupt.jpg batch/corrupt.jpg
check "batch exits 1" run 1 -d out batch/one.bmp batch/missing.png batch/corrupt.jpg batch/two.png batch
check "batch good one" same out/one.zlv expected-picture.zlv
check "batch good two" same out/two.zlv expected-picture.zlv
check "batch names the missing file" has "^\[2/5\] batch/missing.png: no such file$" stderr.txt
check "batch names the corrupt file" has "^\[3/5\] batch/corrupt.jpg: cannot decode" stderr.txt
check "batch names the folder" has "^\[5/5\] batch: is a folder" stderr.txt
check "batch progress" has "^\[4/5\] batch/two.png -> out/two.zlv 130x87 mode 2$" stderr.txt
check "batch made nothing for failures" test ! -e out/corrupt.zlv -a ! -e out/missing.zlv
check "batch left no temporaries" no_temporaries out
check "batch ends with a summary" test "$(tail -n 1 stderr.txt)" = "2 converted, 3 failed"
check "quiet batch" run 1 -q -d out batch/one.bmp batch/missing.png
check "quiet batch: only the failure" test "$(cat stderr.txt)" = "[2/2] batch/missing.png: no such file"
check "one input: no summary" run 0 -d out batch/one.bmp
check "one input: one line" test "$(wc -l <stderr.txt)" -eq 1
check "-d folder that does not exist is made" run 0 -d made/inner batch/one.bmp batch/two.png
check "made folder holds the outputs" same made/inner/one.zlv expected-picture.zlv
check "-d under a file" run 1 -d batch/one.bmp/inner batch/two.png
check "-d under a file: the cause" has "^zlvconvert: batch/one.bmp/inner: cannot make the folder (Not a directory)$" stderr.txt

# A read-only file system: the cause is the one making the folder met.
if [ "$(id -u)" = 0 ] && mkdir read_only && mount -t tmpfs -o ro,size=64k tmpfs read_only 2>/dev/null; then
    check "-d on a read-only file system" run 1 -d read_only/inner batch/one.bmp
    check "-d read-only: the cause" has "^zlvconvert: read_only/inner: cannot make the folder (Read-only file system)$" stderr.txt
    umount read_only
else
    echo "skipped: -d on a read-only file system (needs root and a tmpfs mount)"
fi

# -j: one input at a time, or several at once, reports alike in input order.
batch_inputs=(batch/one.bmp batch/missing.png batch/corrupt.jpg batch/two.png batch)
for i in 1 2 3 4 5 6; do cp picture.png "batch/more$i.png"; batch_inputs+=("batch/more$i.png"); done
mkdir out-j1 out-j3
check "-j 1 batch exits 1" run 1 -j 1 -d out-j1 "${batch_inputs[@]}"
sed 's/out-j1/OUT/' stderr.txt >lines-j1.txt
check "-j 3 batch exits 1" run 1 -j3 -d out-j3 "${batch_inputs[@]}"
sed 's/out-j3/OUT/' stderr.txt >lines-j3.txt
check "-j 3 reports as -j 1, in input order" same lines-j3.txt lines-j1.txt
check "-j 3 writes what -j 1 writes" diff -r out-j1 out-j3
check "-j 3 left no temporaries" no_temporaries out-j3

# Outputs are told apart by the file they reach, not by their spelling: a
# batch where two inputs would write one file, or an output would replace an
# input, is refused whole and writes nothing.
mkdir -p same/sub other && cp picture.bmp same/x.bmp && cp picture.png same/x.png && cp picture.bmp other/one.bmp
ln -s x.png same/link.png && ln same/x.png same/hard.png && ln -s same same_link
clashes=(
    "two folders, one output name|one.zlv|-d out batch/one.bmp other/one.bmp"
    "one folder spelt two ways|x.zlv|same/x.bmp same/./x.png"
    "one folder through ..|x.zlv|same/x.bmp same/sub/../x.png"
    "one folder through a symlink|x.zlv|same/x.bmp same_link/x.png"
    "the same input twice|x.zlv|same/x.bmp same/x.bmp"
    "the output is its input|would replace it|--format png same/x.png -o same/./x.png"
    "the output is its input through ..|would replace it|--format png same/x.png -o same/sub/../x.png"
    "the output is a symlink to the input|would replace it|--format png same/x.png -o same/link.png"
    "the output is a hard link of the input|would replace it|--format png same/x.png -o same/hard.png"
    "the output is another input|would replace the input same/x.png|--format png same/x.bmp same/x.png"
)
for clash in "${clashes[@]}"; do
    IFS='|' read -r name message args <<<"$clash"
    before=$(ls -lR --time-style=full-iso same out | md5sum)
    # shellcheck disable=SC2086
    check "refused: $name" run 1 $args
    check "clash named: $name" has "$message" stderr.txt
    check "nothing converted: $name" has "nothing converted" stderr.txt
    check "nothing written: $name" test "$(ls -lR --time-style=full-iso same out | md5sum)" = "$before"
done
check "input left whole" same same/x.png picture.png

# Permission denied: as root, through an unprivileged user when one can be taken.
mkdir -m 777 locked && cp picture.bmp locked/secret.bmp && chmod 000 locked/secret.bmp
if [ "$(id -u)" -ne 0 ]; then
    check "permission denied" run 1 locked/secret.bmp -o locked/secret.zlv
    check "permission message" has "secret.bmp: permission denied$" stderr.txt
elif command -v setpriv >/dev/null; then
    # A copy the other user can run, in a folder it can enter: only the file's mode stops it.
    chmod 755 "$work"
    cp "$zlv" "$work/zlvconvert-copy" && chmod 755 "$work/zlvconvert-copy"
    setpriv --reuid=65534 --regid=65534 --clear-groups "$work/zlvconvert-copy" locked/secret.bmp -o locked/secret.zlv \
        >stdout.txt 2>stderr.txt
    status=$?
    if [ "$status" -ge 126 ]; then
        echo "SKIP: permission denied (the unprivileged user cannot run the program: exit $status)"
    else
        check "permission denied exits 1" test "$status" -eq 1
        check "permission message" has "secret.bmp: permission denied$" stderr.txt
    fi
else
    echo "SKIP: permission denied (root without setpriv)"
fi

# Failures never leave a partial file nor harm an existing one.
printf 'OLD' >keep.zlv
check "failed conversion exits 1" run 1 corrupt.jpg -o keep.zlv
check "existing output untouched" test "$(cat keep.zlv)" = OLD
check "no temporaries after failure" no_temporaries .

# Strangers' inputs: a FIFO is refused at once, not waited on; a name of the
# longest length a folder allows converts (its temporary name is short).
mkfifo pipe.png
# A run that waited on the FIFO would never end: 30 s is far beyond the
# refusal's few milliseconds on any machine, and exit 124 names the wait.
program=(timeout 30 "$zlv")
check "fifo refused" run 1 pipe.png -o pipe.zlv
check "fifo message" has "pipe.png: not a regular file$" stderr.txt
check "fifo made nothing" test ! -e pipe.zlv
check "fifo refused by --info" run 1 --info pipe.png
check "fifo --info message" has "pipe.png: not a regular file$" stderr.txt
program=("$zlv")
check "device refused by --info" run 1 --info /dev/zero
check "device --info message" has "/dev/zero: not a regular file$" stderr.txt
long=$(printf 'n%.0s' {1..251})
cp picture.bmp "$long.bmp"
check "255-byte name converts" run 0 "$long.bmp" -d out
check "255-byte output" same "out/$long.zlv" expected-picture.zlv
check "255-byte name replaces" run 0 "$long.bmp" -d out
check "255-byte output left no temporaries" no_temporaries out
# Devices, FIFOs and names for open files are written straight to.
check "/dev/null takes the output" run 0 picture.bmp -o /dev/null
check "/dev/null progress line" has "^\[1/1\] picture.bmp -> /dev/null 130x87 mode 2$" stderr.txt
check "/dev/null is still a device" test -c /dev/null
mkfifo out.fifo
cat out.fifo >from-fifo.zlv &
check "a FIFO takes the output" run 0 picture.bmp -o out.fifo
wait
check "what the FIFO carried" same from-fifo.zlv expected-picture.zlv
check "the FIFO is still a FIFO" test -p out.fifo
"$zlv" picture.bmp -o /dev/stdout 2>stderr.txt | cat >from-stdout.zlv
check "/dev/stdout to a pipe" same from-stdout.zlv expected-picture.zlv
printf 'OLD' >fd3.zlv
inode=$(stat -c %i fd3.zlv)
check "/dev/fd/3 to a file" run 0 picture.bmp -o /dev/fd/3 3>>fd3.zlv
check "/dev/fd/3: the file opened, rewritten" same fd3.zlv expected-picture.zlv
check "/dev/fd/3: not replaced" test "$(stat -c %i fd3.zlv)" = "$inode"
check "unwritable folder" run 1 picture.bmp -o no/such/folder/x.zlv
check "unwritable folder message" has "picture.bmp: cannot write no/such/folder/x.zlv" stderr.txt
mkdir target.zlv
check "output is a folder" run 2 picture.bmp -o target.zlv
check "output folder message" has "target.zlv: is a folder" stderr.txt
check "folder output left alone" test -d target.zlv
check "too many pixels" run 1 --max-pixels 1000 picture.bmp -o big.zlv
check "too many pixels message" has "picture.bmp: picture too large" stderr.txt
check "too large made nothing" test ! -e big.zlv

# One memory budget for the batch: a picture needing more than all of it is
# refused with both figures; workers needing more than is left wait their turn.
check "past the budget" run 1 --memory-budget 4 progressive.jpg -o budget.zlv
check "past the budget message" has "progressive.jpg: picture too large (a progressive 1200x900 JPEG needs 7 MB to decode, more than the memory budget of 4 MB)" stderr.txt
mkdir -p budget_in budget_out
for i in 1 2 3 4 5 6; do cp progressive.jpg "budget_in/p$i.jpg"; done
check "within the budget" run 0 progressive.jpg -o budget.zlv
check "a budget for one at a time" run 0 --memory-budget 7 -j 6 -d budget_out budget_in/p1.jpg budget_in/p2.jpg \
    budget_in/p3.jpg budget_in/p4.jpg budget_in/p5.jpg budget_in/p6.jpg
for i in 1 2 3 4 5 6; do check "waited in turn: p$i" same "budget_out/p$i.zlv" budget.zlv; done

# The C header compiles and holds exactly the .zlv bytes.
check "c format" run 0 --format c picture.png -o picture_data.h
cat >dump.c <<'CEOF'
#include <stdio.h>
#include "picture_data.h"
typedef char width_ok[PICTURE_DATA_WIDTH == 130 ? 1 : -1];
typedef char height_ok[PICTURE_DATA_HEIGHT == 87 ? 1 : -1];
typedef char mode_ok[PICTURE_DATA_MODE == 2 ? 1 : -1];
int main(void) {
    return fwrite(picture_data, 1, sizeof picture_data, stdout) == sizeof picture_data ? 0 : 1;
}
CEOF
cc=${CC:-cc}
check "c header compiles" "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o dump dump.c
./dump >from_c.zlv
check "c array equals the zlv" same from_c.zlv expected-picture.zlv
check "c header names the source" has "from picture.png" picture_data.h

# The PNG shows the panel's levels: converting it back gives the same .zlv,
# which only holds if every channel is an exact n x 17.
check "png format" run 0 --format png picture.bmp -o preview.png
check "png is a PNG" test "$(head -c 4 preview.png | od -An -tx1 | tr -d ' ')" = 89504e47
check "png converts back" run 0 preview.png -o back.zlv
check "png holds the stored levels" same back.zlv expected-picture.zlv
check "png in mode 4" run 0 --format png --two-bytes picture.bmp -o preview4.png
check "png mode 4 back" run 0 --two-bytes preview4.png -o back4.zlv
check "png mode 4 levels" same back4.zlv expected-picture-two-bytes.zlv

# --info accepts what the writer makes and refuses truncated and padded files.
for f in expected-picture.zlv expected-picture-two-bytes.zlv expected-picture-stretch.zlv odd.zlv; do
    check "info accepts $f" run 0 --info "$f"
done
check "info text" run 0 --info expected-picture-two-bytes.zlv
check "info values" has "^expected-picture-two-bytes.zlv: mode 4, width 130, height 87$" stdout.txt
head -c -1 expected-picture.zlv >truncated.zlv
{ cat expected-picture.zlv; printf '\0'; } >padded.zlv
check "info refuses truncated" run 1 --info truncated.zlv
check "info truncated message" has "truncated.zlv: not a well-formed .zlv file" stderr.txt
check "info refuses padded" run 1 --info padded.zlv
check "info refuses a missing file" run 1 --info expected-picture.zlv nothing.zlv
check "info still prints the good one" has "expected-picture.zlv: mode 2" stdout.txt

# Photos stand upright: the portrait stored on its side fits as 97 x 130;
# --keep-orientation takes the stored pixels, as a file without the tag
# gives them; a damaged Exif block changes nothing. --info shows the tag.
check "portrait converts upright" run 0 portrait.jpg -o portrait.zlv
check "portrait is 97 x 130" has "^\[1/1\] portrait.jpg -> portrait.zlv 97x130 mode 2$" stderr.txt
check "stored portrait converts" run 0 portrait-stored.jpg -o stored.zlv
check "keep orientation" run 0 --keep-orientation portrait.jpg -o kept.zlv
check "keep orientation is 130 x 97" has "portrait.jpg -> kept.zlv 130x97 mode 2$" stderr.txt
check "keep orientation gives the stored pixels" same kept.zlv stored.zlv
check "damaged Exif converts" run 0 portrait-damaged.jpg -o damaged.zlv
check "damaged Exif changes nothing" same damaged.zlv stored.zlv
check "keep orientation takes no value" run 2 --keep-orientation=yes portrait.jpg
check "help lists keep orientation" run 0 --help
check "help text for keep orientation" has "^      --keep-orientation$" stdout.txt
check "help text for keep colours" has "^      --keep-colours    the colours as stored" stdout.txt

# An embedded profile is converted to sRGB; --keep-colours takes the stored
# pixels, as the same file without the profile gives them.
check "profiled photo converts" run 0 adobe.jpg -o adobe.zlv
check "a sound profile warns of nothing" test "$(grep -c warning stderr.txt)" -eq 0
check "the profile changes the colours" test "$(cmp -s adobe.zlv stored.zlv; echo $?)" -eq 1
check "keep colours" run 0 --keep-colours adobe.jpg -o adobe-kept.zlv
check "keep colours gives the stored pixels" same adobe-kept.zlv stored.zlv
check "keep colours takes no value" run 2 --keep-colours=yes adobe.jpg
check "info on pictures and a .zlv" run 0 --info portrait.jpg picture.png portrait-damaged.jpg expected-picture.zlv
check "info on a turned photo" has "^portrait.jpg: JPEG 400x300, orientation 6 (rotate 90), upright 300x400$" stdout.txt
check "info on a PNG" has "^picture.png: PNG 301x203, orientation 1 (normal), upright 301x203$" stdout.txt
check "info on a damaged tag" has "^portrait-damaged.jpg: JPEG 400x300, orientation 1 (normal), upright 400x300$" stdout.txt
check "info on the .zlv among them" has "^expected-picture.zlv: mode 2, width 130, height 87$" stdout.txt
# Formats the platform's decoder reads are named too. An icon of a PNG
# image, alone or as an animated cursor's frame, is read by our PNG reader:
# the PNG's own bytes in every program.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\30\40\24\12\310\334\36\5' >tiny.tga
/usr/bin/python3 - <<'PYEOF'
import struct
png = open("picture.png", "rb").read()
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 22) + png
open("picture.ico", "wb").write(icon)
def chunk(name, data):
    return name + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
anih = struct.pack("<9I", 36, 2, 2, 0, 0, 0, 0, 6, 1)
frames = chunk(b"LIST", b"fram" + chunk(b"icon", icon) + chunk(b"icon", b"\xee" * 40))
open("picture.ani", "wb").write(chunk(b"RIFF", b"ACON" + chunk(b"anih", anih) + frames))
PYEOF
check "info on platform formats" run 0 --info tiny.tga picture.ico picture.ani
check "info names TGA" has "^tiny.tga: TGA 2x1, orientation 1 (normal), upright 2x1$" stdout.txt
check "info names ICO" has "^picture.ico: ICO 301x203, orientation 1 (normal), upright 301x203$" stdout.txt
check "info names ANI" has "^picture.ani: ANI 301x203, orientation 1 (normal), upright 301x203$" stdout.txt
for f in picture.ico picture.ani; do
    check "$f converts" run 0 "$f" -o icon.zlv
    check "$f gives the PNG's bytes" same icon.zlv expected-picture.zlv
done
# --frames holds the screen as a canvas, which the budget counts: a
# 1000 x 1000 screen's is 3 MB, while the still streams.
printf 'GIF89a\350\3\350\3\200\0\0\0\0\0\377\377\377,\0\0\0\0\1\0\1\0\0\2\2\104\1\0;' >wide_screen.gif
check "a still within the budget" run 0 --memory-budget 1 wide_screen.gif -o wide.zlv
check "--frames past the budget" run 1 --memory-budget 1 --frames wide_screen.gif -o wide.zlv
check "--frames past the budget: why" has "wide_screen.gif: picture too large (a 1000x1000 GIF animation needs 3 MB to decode, more than the memory budget of 1 MB)$" stderr.txt
check "info refuses a corrupt picture" run 1 --info corrupt.jpg
check "info names the corrupt picture" has "^corrupt.jpg: cannot decode" stderr.txt

# Dithering: none is the plain output; the others change it.
check "dither none" run 0 --dither none picture.bmp -o none.zlv
check "dither none is plain" same none.zlv expected-picture.zlv
for method in ordered floyd-steinberg; do
    check "dither $method" run 0 --dither "$method" picture.bmp -o "$method.zlv"
    check "dither $method changes the output" test "$(cmp -s "$method.zlv" expected-picture.zlv; echo $?)" -eq 1
    check "dither $method keeps the size" test "$(stat -c %s "$method.zlv")" -eq "$(stat -c %s expected-picture.zlv)"
done

# --round nearest: its own output, and no usage without a known mode.
check "round nearest" run 0 --round nearest picture.bmp -o nearest.zlv
check "round nearest changes the output" test "$(cmp -s nearest.zlv expected-picture.zlv; echo $?)" -eq 1
check "round truncate is plain" run 0 --round truncate picture.bmp -o truncate.zlv
check "round truncate is the plain output" same truncate.zlv expected-picture.zlv
check "usage error: --round up" run 2 --round up picture.bmp

# The test card: no input, -o required; PNG and wiring straight from it.
check "test card" run 0 --test-card -o card.zlv
check "test card is 130 x 130, mode 2" test "$(head -c 3 card.zlv | od -An -tx1 | tr -d ' ')" = 028282
check "test card progress line" has "^test card -> card.zlv 130x130 mode 2$" stderr.txt
check "test card mode 4" run 0 --test-card --two-bytes -o card4.zlv
check "test card mode 4 size" test "$(stat -c %s card4.zlv)" -eq $((3 + 130 * 260))
check "test card as png" run 0 --test-card --format png -o card.png
check "test card png converts back to the card" run 0 card.png -o card-back.zlv
check "test card png holds the card" same card-back.zlv card.zlv
for args in "--test-card" "--test-card picture.bmp -o x.zlv" "--test-card --info -o x.zlv" "--test-card -d out"; do
    # shellcheck disable=SC2086
    check "usage error: '$args'" run 2 $args
done

# The wiring sheet: from a .zlv as it is, or from a picture converted first.
check "wiring from a .zlv" run 0 --format wiring card.zlv -o sheet.png
check "wiring progress line" has "^\[1/1\] card.zlv -> sheet.png 130x130 mode 2$" stderr.txt
check "wiring sheet is a PNG" test "$(head -c 4 sheet.png | od -An -tx1 | tr -d ' ')" = 89504e47
check "wiring straight from the card" run 0 --test-card --format wiring -o sheet-direct.png
check "wiring of the card either way" same sheet.png sheet-direct.png
check "wiring beside its input" run 0 --format wiring card4.zlv
check "wiring output named .png" test -s card4.png
check "wiring from a picture" run 0 --format wiring picture.bmp -o picture-sheet.png
check "wiring refuses a cut .zlv" run 1 --format wiring truncated.zlv -o cut.png
check "wiring names the cut .zlv" has "^\[1/1\] truncated.zlv: not a well-formed .zlv file (length" stderr.txt
check "nothing written for a cut .zlv" test ! -e cut.png

# A .zlv input is taken as it is, in every format: the panel's PNG and the C
# array of a picture's .zlv are the picture's own; a damaged one is refused.
check "png from a .zlv" run 0 --format png expected-picture.zlv -o from-zlv.png
check "png from a .zlv is the picture's" same from-zlv.png preview.png
check "c from a .zlv" run 0 --format c expected-picture.zlv -o picture_data.h
check "c from a .zlv compiles" "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o dump dump.c
./dump >from_c.zlv
check "c from a .zlv holds its bytes" same from_c.zlv expected-picture.zlv
check "zlv from a .zlv" run 0 expected-picture.zlv -o copy.zlv
check "zlv from a .zlv is a copy" same copy.zlv expected-picture.zlv
check "a .zlv onto itself is refused" run 1 expected-picture.zlv
check "a .zlv onto itself named" has "would replace it" stderr.txt
for damaged in truncated.zlv padded.zlv; do
    check "$damaged refused" run 1 --format png "$damaged" -o damaged.png
    check "$damaged cause" has "^\[1/1\] $damaged: not a well-formed .zlv file (length" stderr.txt
done
check "nothing written for a damaged .zlv" test ! -e damaged.png

# Mounted turned: --rotate and --flip turn the picture before the size rule,
# a .zlv input as its picture (in its own mode).
check "rotate 90" run 0 --rotate 90 picture.bmp -o turned.zlv
check "rotate 90 is fitted turned" has "^\[1/1\] picture.bmp -> turned.zlv 88x130 mode 2$" stderr.txt
check "rotate 180, mode 4" run 0 --two-bytes --rotate 180 --flip horizontal picture.bmp -o turned4.zlv
check "rotate a .zlv" run 0 --rotate=180 --flip=horizontal expected-picture-two-bytes.zlv -o turned4-from-zlv.zlv
check "a .zlv turns as its picture" same turned4-from-zlv.zlv turned4.zlv
# A half turn then a horizontal flip is a vertical flip, which a vertical flip undoes.
check "flip vertical" run 0 --rotate 0 --flip vertical turned4.zlv -o back4.zlv
check "the flip undoes the turn" same back4.zlv expected-picture-two-bytes.zlv
for args in "--rotate 45" "--rotate -90" "--flip diagonal" "--panel-fix sideways" "--panel-fix=bytes,,pairs"; do
    # shellcheck disable=SC2086
    check "usage error: '$args'" run 2 $args picture.bmp
done
check "unknown fault lists the names" has "^zlvconvert: --panel-fix: unknown panel fault 'sideways' (bytes, nibbles, pairs, red-blue, inverted, mirrored or upside-down)$" <(run 2 --panel-fix sideways picture.bmp; cat stderr.txt)
check "help" run 0 --help
for fault in bytes nibbles pairs red-blue mirrored upside-down; do
    check "help names $fault" has "^                          $fault " stdout.txt
done
check "help walks through a wrong panel" has "^My panel shows it wrong:$" stdout.txt

# Wired wrong: --panel-fix makes the data up for the faults the sheet names,
# keeping the header; the PNG shows what that panel shows: the right picture.
check "panel-fix card" run 0 --test-card --panel-fix bytes,mirrored -o card-fixed.zlv
check "panel-fix keeps the header" test "$(head -c 3 card-fixed.zlv | od -An -tx1 | tr -d ' ')" = 028282
check "panel-fix changes the data" test "$(cmp -s card-fixed.zlv card.zlv; echo $?)" -eq 1
check "panel-fix of the card's .zlv" run 0 --panel-fix Mirrored --panel-fix bytes card.zlv -o card-fixed2.zlv
check "the card's .zlv fixed is the fixed card" same card-fixed2.zlv card-fixed.zlv
check "panel-fix png" run 0 --test-card --panel-fix bytes,mirrored --format png -o card-fixed.png
check "the faulty panel shows the card" same card-fixed.png card.png
check "panel-fix png of a picture" run 0 --panel-fix upside-down,nibbles,pairs --format png picture.bmp -o fixed-preview.png
check "the faulty panel shows the picture" same fixed-preview.png preview.png
check "panel-fix of a picture" run 0 --panel-fix red-blue,upside-down picture.png -o fixed-picture.zlv
check "panel-fix of its .zlv" run 0 --panel-fix red-blue,upside-down expected-picture.zlv -o fixed-picture2.zlv
check "a picture fixed is its .zlv fixed" same fixed-picture.zlv fixed-picture2.zlv
check "c with panel-fix" run 0 --format c --panel-fix red-blue,upside-down picture.png -o picture_data.h
check "c with panel-fix compiles" "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o dump dump.c
./dump >from_c.zlv
check "c holds the fixed bytes" same from_c.zlv fixed-picture.zlv
check "info is unchanged" run 0 --info --panel-fix bytes --rotate 90 fixed-picture.zlv
check "info values" test "$(cat stdout.txt)" = "fixed-picture.zlv: mode 2, width 130, height 87"
check "wiring with panel-fix" run 0 --test-card --panel-fix bytes,mirrored --format wiring -o sheet-fixed.png
check "wiring with panel-fix differs" test "$(cmp -s sheet-fixed.png sheet.png; echo $?)" -eq 1

# Standard input and output: "-" as the input reads the picture, -o - writes
# the output, byte for byte what a file gets; only the output reaches stdout.
stdio() { "$zlv" "$@" <"$stdin_file" >stdout.bin 2>stderr.txt; }
exits() { local want=$1; shift; "$@"; [ $? -eq "$want" ]; }
stdin_file=picture.png
for format in zlv png; do
    check "$format to a file" run 0 --format "$format" picture.png -o "file.$format"
    check "$format from stdin to stdout" stdio --format "$format" - -o -
    check "$format through stdin and stdout equals the file" same stdout.bin "file.$format"
    check "$format: stderr holds the progress line alone" test "$(wc -l <stderr.txt)" -eq 1
done
check "stdin progress line" has "^\[1/1\] standard input -> standard output 130x87 mode 2$" stderr.txt
stdin_file=picture.bmp
check "a file to stdout" stdio -q picture.png -o -
check "a file to stdout equals the file" same stdout.bin file.zlv
check "quiet: nothing on stderr" test ! -s stderr.txt
# C on stdout takes its names from the input's, or "zlv" for standard input.
check "c to a file" run 0 --format c picture.png -o picture.h
check "c to stdout" stdio --format c picture.png -o -
check "c to stdout is named from the input" same stdout.bin picture.h
stdin_file=picture.png
check "c from stdin" stdio --format c - -o -
check "c from stdin is named zlv" has "^static const unsigned char zlv\[" stdout.bin
check "stdin to a file" stdio - -o from-stdin.zlv
check "stdin to a file is the picture" same from-stdin.zlv expected-picture.zlv
stdin_file=expected-picture.zlv
check "a .zlv on stdin" stdio --format png - -o -
check "a .zlv on stdin is taken as it is" same stdout.bin preview.png
check "info on stdin" stdio --info -
check "info on stdin values" has "^standard input: mode 2, width 130, height 87$" stdout.bin
stdin_file=portrait.jpg
check "info on a stdin picture" stdio --info -
check "info on a stdin picture values" has "^standard input: JPEG 400x300, orientation 6" stdout.bin
stdin_file=corrupt.jpg
check "corrupt stdin exits 1" exits 1 stdio - -o -
check "corrupt stdin named" has "^\[1/1\] standard input: cannot decode" stderr.txt
check "corrupt stdin: nothing on stdout" test ! -s stdout.bin
stdin_file=/dev/null
for args in "-" "- - -o -" "--frames anim.gif -o -"; do
    # shellcheck disable=SC2086
    check "usage error: '$args'" run 2 $args
done

finish zlvconvert_cli
