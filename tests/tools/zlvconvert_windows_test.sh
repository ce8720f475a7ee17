#!/usr/bin/env bash
# zlvconvert.exe under Wine.
#   matches-linux: on lossless BMP and PNG pictures its .zlv files are the
#                  Linux zlvconvert's, byte for byte, and the core's, as are
#                  the test card (both modes) and its wiring sheet; exits
#                  77 (a skip) when there is no Linux build to compare with.
#   cli:           exit codes 0/1/2, failures named with their cause, output
#                  that is either complete or not there, Unicode file names.
# Needs WINEPREFIX (a ready prefix); no X server.
# Usage: zlvconvert_windows_test.sh MODE ZLVCONVERT_EXE FIXTURE_MAKER_EXE LINUX_ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1 exe=$2 make_fixtures=$3 linux=$4
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"
# Wine turns the arguments into UTF-16 through the locale's character set.
export LC_ALL=C.UTF-8

if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "zlvconvert_windows_test: WINEPREFIX is not set to a ready Wine prefix (scripts/wine-session.sh: wine_prefix_ready)"
    exit 1
fi
if [ "$mode" = matches-linux ] && { [ ! -x "$linux" ] || ! "$linux" --version >/dev/null 2>&1; }; then
    echo "SKIP: no runnable Linux zlvconvert at $linux (build it natively, e.g. scripts/build.sh)"
    exit 77
fi

work=$(mktemp -d /tmp/zlvconvert-exe-XXXXXX)
locked=
cleanup() {
    [ -n "$locked" ] && chattr -i "$locked" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }
mkdir fixtures oriented
wine "$make_fixtures" "$(winpath fixtures)" "$(winpath oriented)" || { echo "cannot make fixtures"; exit 1; }

program=(wine "$exe")
stderr_noise='Read access denied for device'  # Wine's own harmless note on Z:
source "$here/cli_checks.sh"
no_temporaries() { ! ls -A "$1" | grep -q '\.tmp$' || { echo "  temporary files left in $1: $(ls -A "$1")"; return 1; }; }

pictures=$(cd fixtures && ls *.bmp *.png | grep -v -e truncated -e not_a_picture)

if [ "$mode" = matches-linux ]; then
    # One batch per mode, each program in a folder of its own with the same
    # relative names, so even the progress lines can be compared.
    for option in plain two-bytes stretch; do
        opts=()
        [ "$option" != plain ] && opts=(--"$option")
        for side in linux windows; do
            mkdir -p "$side-$option/out"
            cp fixtures/* "$side-$option/"
        done
        # shellcheck disable=SC2086
        (cd "linux-$option" && "$linux" "${opts[@]}" -d out $pictures >../linux-$option.txt 2>&1)
        linuxStatus=$?
        # shellcheck disable=SC2086
        (cd "windows-$option" && wine "$exe" "${opts[@]}" -d out $pictures 2>&1 |
             grep -v 'Read access denied for device' >../windows-$option.txt)
        windowsStatus=$?
        check "$option: both succeed" test "$linuxStatus" -eq 0 -a "$windowsStatus" -eq 0
        check "$option: same progress lines" same "linux-$option.txt" "windows-$option.txt"
        for picture in $pictures; do
            stem=${picture%.*}
            check "$option $picture: .exe equals Linux" same "windows-$option/out/$stem.zlv" "linux-$option/out/$stem.zlv"
            check "$option $picture: .exe equals the core" same "windows-$option/out/$stem.zlv" "fixtures/$stem-$option.zlv"
        done
    done
    # The test card and its wiring sheet are drawn in code: the same bytes on both.
    for option in plain two-bytes; do
        opts=()
        [ "$option" != plain ] && opts=(--"$option")
        "$linux" -q --test-card "${opts[@]}" -o "card-linux-$option.zlv"
        wine "$exe" -q --test-card "${opts[@]}" -o "card-windows-$option.zlv" 2>/dev/null
        check "$option test card: .exe equals Linux" same "card-windows-$option.zlv" "card-linux-$option.zlv"
        "$linux" -q --format wiring "card-linux-$option.zlv" -o "sheet-linux-$option.png"
        wine "$exe" -q --format wiring "card-linux-$option.zlv" -o "sheet-windows-$option.png" 2>/dev/null
        check "$option wiring sheet: .exe equals Linux" same "sheet-windows-$option.png" "sheet-linux-$option.png"
        # Made for a faulty panel mounted turned, and its sheet with that panel's tile.
        fix=(--panel-fix bytes,mirrored,red-blue --rotate 90)
        "$linux" -q --test-card "${opts[@]}" "${fix[@]}" -o "fixed-linux-$option.zlv"
        wine "$exe" -q --test-card "${opts[@]}" "${fix[@]}" -o "fixed-windows-$option.zlv" 2>/dev/null
        check "$option fixed card: .exe equals Linux" same "fixed-windows-$option.zlv" "fixed-linux-$option.zlv"
        "$linux" -q --format wiring "${fix[@]}" "card-linux-$option.zlv" -o "fixed-linux-$option.png"
        wine "$exe" -q --format wiring "${fix[@]}" "card-linux-$option.zlv" -o "fixed-windows-$option.png" 2>/dev/null
        check "$option fixed sheet: .exe equals Linux" same "fixed-windows-$option.png" "fixed-linux-$option.png"
    done
    # Photos upright: every orientation in every format, turned by both
    # programs to the core's upright bytes; kept as stored, the same bytes.
    oriented=$(cd oriented && ls *.png *.jpg *.tif)
    for keep in apply keep turn; do
        opts=()
        [ "$keep" = keep ] && opts=(--keep-orientation)
        [ "$keep" = turn ] && opts=(--rotate 270 --flip horizontal)
        for side in linux windows; do mkdir -p "$side-oriented-$keep"; done
        # shellcheck disable=SC2086
        (cd oriented && "$linux" -q "${opts[@]}" -d "../linux-oriented-$keep" $oriented)
        linuxStatus=$?
        # shellcheck disable=SC2086
        (cd oriented && wine "$exe" -q "${opts[@]}" -d "$(winpath "../windows-oriented-$keep")" $oriented 2>&1 |
             grep -v 'Read access denied for device'; exit "${PIPESTATUS[0]}")
        windowsStatus=$?
        check "oriented $keep: both succeed" test "$linuxStatus" -eq 0 -a "$windowsStatus" -eq 0
        for picture in $oriented; do
            stem=${picture%.*}
            check "oriented $keep $picture: .exe equals Linux" \
                same "windows-oriented-$keep/$stem.zlv" "linux-oriented-$keep/$stem.zlv"
            [ "$keep" = apply ] && check "oriented $picture: upright" \
                same "windows-oriented-$keep/$stem.zlv" "oriented/$picture-upright.zlv"
        done
    done
    # --frames: an animation Pillow writes (offsets, transparency, every
    # disposal), each frame and the C file of all frames alike on both.
    if /usr/bin/python3 "$here/make_animated_gif.py" anim.gif 2>/dev/null; then
        mkdir frames-linux frames-windows
        "$linux" -q --frames anim.gif -d frames-linux
        linuxStatus=$?
        "$linux" -q --frames --format c anim.gif -o frames-linux/anim.h
        wine "$exe" -q --frames anim.gif -d frames-windows 2>/dev/null
        windowsStatus=$?
        wine "$exe" -q --frames --format c anim.gif -o frames-windows/anim.h 2>/dev/null
        check "frames: both succeed" test "$linuxStatus" -eq 0 -a "$windowsStatus" -eq 0
        check "frames: six frames" test "$(ls frames-windows | wc -l)" -eq 7
        for file in frames-linux/*; do
            check "frames ${file#*/}: .exe equals Linux" same "frames-windows/${file#*/}" "$file"
        done
    else
        echo "SKIP: --frames (no Pillow, python3-pil, to write the animation)"
    fi
    check "oriented: kept as stored differs where a tag turns" \
        test "$(cmp -s windows-oriented-keep/jpeg-mm-6.zlv windows-oriented-apply/jpeg-mm-6.zlv; echo $?)" -eq 1
    finish zlvconvert_exe_matches_linux
    exit
fi

cp fixtures/* .

# Help, version, usage errors.
check "help" run 0 --help
check "help text" has "^Usage: zlvconvert \[options\] INPUT" stdout.txt
check "version" run 0 --version
check "version text" has "^zlvconvert [0-9]" stdout.txt
for args in "" "--bogus card_7x5.bmp" "-o x.zlv card_7x5.bmp tall_3x500.png" "-o"; do
    # shellcheck disable=SC2086
    check "usage error: '$args'" run 2 $args
    check "usage hint: '$args'" has "Try 'zlvconvert --help'" stderr.txt
done
for option in -o -d; do
    check "usage error: empty $option" run 2 "$option" '' card_7x5.bmp
    check "empty $option named" has "option $option needs a path" stderr.txt
    check "nothing written for an empty $option" test ! -e card_7x5.zlv
done
check "usage error: -d naming a file" run 2 -d card_7x5.bmp card_7x5.bmp
check "-d naming a file named" has "card_7x5.bmp: not a folder" stderr.txt

# One picture, the modes and the message for an adjusted width.
check "converts" run 0 quadrants_640x480.bmp -o plain.zlv
check "converted bytes" same plain.zlv quadrants_640x480-plain.zlv
check "progress line" has "^\[1/1\] quadrants_640x480.bmp -> plain.zlv 130x97 mode 2$" stderr.txt
check "odd width made even" run 0 --two-bytes card_99x77.png -o odd.zlv
check "odd width message" has "98x77 mode 4 (odd width made even)$" stderr.txt
check "odd width bytes" same odd.zlv card_99x77-two-bytes.zlv
check "info" run 0 --info odd.zlv
check "info values" has "^odd.zlv: mode 4, width 98, height 77$" stdout.txt

# Backslashes, forward slashes and output beside the input.
mkdir beside
cp card_7x5.bmp beside/
check "backslash path, output beside the input" run 0 'beside\card_7x5.bmp'
check "beside output" same beside/card_7x5.zlv card_7x5-plain.zlv

# Names beyond ASCII, one outside the Basic Multilingual Plane (a UTF-16 pair).
for name in 'фото ž' 'pic 😀'; do
    cp card_7x5.bmp "$name.bmp"
    check "unicode name '$name'" run 0 "$name.bmp"
    check "unicode output '$name'" same "$name.zlv" card_7x5-plain.zlv
    check "unicode progress '$name'" has "^\[1/1\] $name.bmp -> $name.zlv 7x5 mode 2$" stderr.txt
done

# A batch with missing, undecodable and folder inputs converts the rest, names
# each failure with its cause and exits 1.
mkdir batch out
cp quadrants_640x480.bmp batch/one.bmp
cp quadrants_641x479.png batch/two.png
cp not_a_picture.png truncated.png batch/
check "batch exits 1" run 1 -d out batch/one.bmp batch/missing.png batch/not_a_picture.png batch/truncated.png batch batch/two.png
check "batch good one" same out/one.zlv quadrants_640x480-plain.zlv
check "batch good two" same out/two.zlv quadrants_641x479-plain.zlv
check "batch names the missing file" has "^\[2/6\] batch/missing.png: no such file$" stderr.txt
check "batch names the text file" has "^\[3/6\] batch/not_a_picture.png: cannot decode" stderr.txt
check "batch names the truncated file" has "^\[4/6\] batch/truncated.png: cannot decode" stderr.txt
check "batch names the folder" has "^\[5/6\] batch: is a folder" stderr.txt
check "batch made nothing for failures" test ! -e out/missing.zlv -a ! -e out/not_a_picture.zlv -a ! -e out/truncated.zlv
check "batch left no temporaries" no_temporaries out
check "missing -d folder is made" run 0 -d new_folder/inner card_7x5.bmp
check "missing -d folder output" test -f new_folder/inner/card_7x5.zlv
check "-d under a file" run 1 -d card_7x5.bmp/inner card_7x5.bmp
check "-d under a file message" has "card_7x5.bmp/inner: cannot make the folder" stderr.txt

# The output never replaces its own input, nor do two inputs write one
# output, however the names are spelt: the batch is refused and writes nothing.
cp card_7x5.bmp self.bmp
for output in self.bmp '.\self.bmp' SELF.BMP 'beside\..\self.bmp' "$(winpath self.bmp)"; do
    check "output onto the input as $output" run 1 self.bmp -o "$output"
    check "output onto the input named ($output)" has "self.bmp: its output .* would replace it" stderr.txt
done
check "input left alone" same self.bmp card_7x5.bmp
mkdir clash
cp card_7x5.bmp clash/x.bmp
cp tall_3x500.png clash/x.png
for second in 'clash\.\x.png' 'clash/X.png' 'beside\..\clash\x.png'; do
    check "two inputs, one output: $second" run 1 clash/x.bmp "$second"
    check "two inputs named: $second" has "clash/x.bmp and .* would both write" stderr.txt
    check "nothing converted: $second" has "nothing converted" stderr.txt
    check "nothing written: $second" test ! -e clash/x.zlv
done

# A name of 255 characters, the longest a folder allows, converts: the
# temporary file beside it has a short name of its own.
long=$(printf 'n%.0s' {1..251})
mkdir long
cp card_7x5.bmp "long/$long.bmp"
check "255-character name converts" run 0 "long/$long.bmp"
check "255-character output" same "long/$long.zlv" card_7x5-plain.zlv
check "255-character name replaces" run 0 "long/$long.bmp"
check "255-character name left no temporaries" no_temporaries long

# Failures leave no partial file and an existing one as it was.
printf 'OLD' >keep.zlv
check "failed decode exits 1" run 1 truncated.png -o keep.zlv
check "existing output untouched by a failed decode" test "$(cat keep.zlv)" = OLD
check "no temporaries after failure" no_temporaries .
check "missing folder for -o" run 1 card_7x5.bmp -o no/such/folder/x.zlv
check "missing folder message" has "card_7x5.bmp: cannot write no/such/folder/x.zlv" stderr.txt
mkdir target.zlv
check "output is a folder" run 2 card_7x5.bmp -o target.zlv
check "output folder message" has "target.zlv: is a folder" stderr.txt
check "too many pixels" run 1 --max-pixels 1000 quadrants_641x479.png -o big.zlv
check "too many pixels message" has "quadrants_641x479.png: picture too large" stderr.txt
check "too large made nothing" test ! -e big.zlv
# A refused write: as root only an immutable file refuses (Wine's read-only
# attribute is only a mode bit root ignores).
printf 'LOCKED' >locked.zlv
if chattr +i locked.zlv 2>/dev/null; then
    locked=$work/locked.zlv
    check "refused write exits 1" run 1 card_7x5.bmp -o locked.zlv
    check "refused write message" has "card_7x5.bmp: cannot write locked.zlv (" stderr.txt
    check "refused target unchanged" test "$(cat locked.zlv)" = LOCKED
    check "no temporaries after a refused write" no_temporaries .
    chattr -i locked.zlv
    locked=
else
    echo "SKIP: refused write (chattr +i is not possible here)"
fi
# A device is written straight to, never replaced.
check "NUL takes the output" run 0 card_7x5.bmp -o NUL
check "NUL progress line" has "^\[1/1\] card_7x5.bmp -> NUL 7x5 mode 2$" stderr.txt
check "no file made for NUL" no_temporaries .
# A successful run replaces an existing file whole.
check "replaces an existing file" run 0 card_7x5.bmp -o keep.zlv
check "replaced whole" same keep.zlv card_7x5-plain.zlv

# The other formats come from the shared core; here only that they are written.
check "c format" run 0 --format c card_7x5.bmp -o card.h
check "c header holds the array" has "static const unsigned char card\[53\]" card.h
check "png format" run 0 --format png card_7x5.bmp -o card_preview.png
check "png is a PNG" test "$(head -c 4 card_preview.png | od -An -tx1 | tr -d ' ')" = 89504e47

# Standard input and output are binary: what goes through them is a file's
# bytes, no CR added before an LF, none taken away, no Ctrl+Z ending the
# input. A .zlv is passed on as it is, so this one's pixels are those bytes.
printf '\x04\x02\x02\x0a\x0d\x0d\x0a\x0a\x1a\x00\x1a' >crlf.zlv
stdio() { wine "$exe" "$@" <"$stdin_file" >stdout.bin 2>stderr.raw; local status=$?; grep -v -e "$stderr_noise" stderr.raw >stderr.txt; return "$status"; }
stdin_file=crlf.zlv
check "a .zlv through stdin and stdout" stdio - -o -
check "its bytes unchanged" same stdout.bin crlf.zlv
check "its progress line on stderr" has "^\[1/1\] standard input -> standard output 2x2 mode 4$" stderr.txt
for format in zlv png c; do
    stdin_file=quadrants_640x480.bmp
    # C on stdout is named from the input, as a header of the input's name is.
    file=piped-file.$format
    [ "$format" = c ] && file=quadrants_640x480.h
    check "$format to a file" run 0 --format "$format" quadrants_640x480.bmp -o "$file"
    check "$format from a file to stdout" stdio --format "$format" quadrants_640x480.bmp -o -
    check "$format on stdout is the file's bytes" same stdout.bin "$file"
    check "$format from stdin to stdout" stdio --format "$format" - -o -
    [ "$format" = c ] || check "$format through stdin is the file's bytes" same stdout.bin "$file"
done
check "stdin needs -o" run 2 -
check "stdin needs -o named" has "standard input has no name" stderr.txt

finish zlvconvert_exe_cli
