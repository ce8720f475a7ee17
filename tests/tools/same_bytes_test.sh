#!/usr/bin/env bash
# One picture, one result: every picture of the shared corpus
# (tests/corpus/make_corpus.sh: the libraries' own test pictures, BMP
# variants, cut copies) converted by the Linux zlvconvert and by
# zlvconvert.exe under Wine, in both modes and for every panel preset (with
# --fill, faults, dithers, turns, C and PNG outputs among them), gives the
# same bytes, or is refused by both; an animated GIF's frames too. Neither program may crash on any of them: zlvconvert.exe
# must end with status 0 or 1 and name every file it refuses.
# Needs WINEPREFIX (a ready prefix); no X server. Exits 77 (a skip) without a
# Linux build or without the corpus's source pictures.
# Usage: same_bytes_test.sh ZLVCONVERT_EXE LINUX_ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$(readlink -f "$1") linux=$(readlink -f "$2")
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"
export LC_ALL=C.UTF-8

if [ ! -x "$linux" ] || ! "$linux" --version >/dev/null 2>&1; then
    echo "SKIP: no runnable Linux zlvconvert at $linux"
    exit 77
fi
work=$(mktemp -d /tmp/zlvconvert-same-XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }

bash "$here/../corpus/make_corpus.sh" "$work/corpus" >/dev/null
status=$?
[ $status -eq 77 ] && { echo "SKIP: no corpus"; exit 77; }
[ $status -ne 0 ] && { echo "FAIL: cannot make the corpus"; exit 1; }
cd "$work/corpus" || exit 1
inputs=(*)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each sweep: its name, the output's extension and the options.
sweeps=(
    "plain|zlv|"
    "two-bytes|zlv|--two-bytes"
    "stretch|zlv|--stretch"
    "zelvane-fill|zlv|--panel zelvane --fill --panel-fix inverted"
    "st7735|bin|--panel st7735"
    "st7789-faults|bin|--panel st7789 --panel-fix bytes,red-blue"
    "ili9341-fill|bin|--panel ili9341 --fill --dither floyd-steinberg"
    "gc9a01-c|h|--panel gc9a01 --format c --c-type uint16_t"
    "ssd1351-nearest|bin|--panel ssd1351 --round nearest --rotate 90"
    "ssd1331-stretch|bin|--panel ssd1331 --stretch --flip horizontal"
    "ili9488|bin|--panel ili9488 --panel-fix upside-down"
    "ssd1306|bin|--panel ssd1306 --dither ordered"
    "sh1106-png|png|--panel sh1106 --fill --format png"
    "pcd8544-c|h|--panel pcd8544 --format c --panel-fix inverted,mirrored"
    "ssd1327|bin|--panel ssd1327 --dither floyd-steinberg"
    "odd-gray4|bin|--panel 37x11:gray4 --stretch"
    "rgb332|bin|--panel 50x30:rgb332 --fill"
)
for sweep in "${sweeps[@]}"; do
    IFS='|' read -r option extension words <<<"$sweep"
    read -r -a opts <<<"$words"
    mkdir -p "$work/linux-$option" "$work/windows-$option"
    timeout 300 "$linux" "${opts[@]}" -q -d "$work/linux-$option" "${inputs[@]}" >"$work/linux-$option.txt" 2>&1
    linuxStatus=$?
    timeout 600 wine "$exe" "${opts[@]}" -d "$(winpath "$work/windows-$option")" "${inputs[@]}" \
        >"$work/windows-$option.txt" 2>&1
    windowsStatus=$?
    [ $linuxStatus -ne 124 ] || fail "$option: Linux zlvconvert did not end within 300 s"
    [ $windowsStatus -ne 124 ] || fail "$option: zlvconvert.exe did not end within 600 s"
    [ $linuxStatus -le 1 ] || [ $linuxStatus -eq 124 ] || fail "$option: Linux zlvconvert ended with status $linuxStatus"
    [ $windowsStatus -le 1 ] || [ $windowsStatus -eq 124 ] || fail "$option: zlvconvert.exe ended with status $windowsStatus (a crash?)"

    same=0 refused=0
    for input in "${inputs[@]}"; do
        output=${input%.*}.$extension
        linuxFile=$work/linux-$option/$output windowsFile=$work/windows-$option/$output
        if [ -f "$linuxFile" ] && [ -f "$windowsFile" ]; then
            if cmp -s "$linuxFile" "$windowsFile"; then
                same=$((same + 1))
            else
                fail "$option $input: the two programs wrote different bytes"
            fi
        elif [ -f "$linuxFile" ] || [ -f "$windowsFile" ]; then
            fail "$option $input: only the $([ -f "$linuxFile" ] && echo Linux || echo Windows) program converted it" \
                 "($(grep -F -- "$input" "$work/linux-$option.txt" "$work/windows-$option.txt" | head -2 | tr '\n' ' '))"
        else
            refused=$((refused + 1))
            grep -qF -- "$input:" "$work/windows-$option.txt" ||
                fail "$option $input: zlvconvert.exe wrote nothing and named no cause"
        fi
    done
    echo "$option: $same converted alike, $refused refused by both, of ${#inputs[@]}"
    # Compared: C text of 745 pictures is a few hundred MB, which the next sweeps need not hold.
    rm -rf "$work/linux-$option" "$work/windows-$option"
done
# An animation's frames, each frame's data and all of them as C.
convert -delay 7 -size 61x43 plasma:fractal -seed 3 plasma:fractal -seed 5 gradient:red-blue -loop 0 "$work/anim.gif" ||
    fail "cannot make an animated GIF (ImageMagick's convert)"
for frames in "ssd1306|bin|--panel ssd1306 --fill" "st7735-c|h|--panel st7735 --format c --panel-fix bytes"; do
    IFS='|' read -r name extension words <<<"$frames"
    read -r -a opts <<<"$words"
    mkdir -p "$work/linux-frames-$name" "$work/windows-frames-$name"
    (cd "$work" && "$linux" -q --frames "${opts[@]}" anim.gif -o "linux-frames-$name/anim.$extension") ||
        fail "frames $name: Linux zlvconvert failed"
    (cd "$work" && wine "$exe" -q --frames "${opts[@]}" anim.gif -o "windows-frames-$name/anim.$extension" \
        >"$work/windows-frames-$name.txt" 2>&1) || fail "frames $name: zlvconvert.exe failed ($(head -2 "$work/windows-frames-$name.txt"))"
    made=$(ls "$work/linux-frames-$name" | wc -l)
    [ "$made" -ge 1 ] || fail "frames $name: no output"
    diff -r "$work/linux-frames-$name" "$work/windows-frames-$name" >/dev/null ||
        fail "frames $name: the two programs wrote different frames"
    echo "frames $name: $made files alike"
done
[ $failures -eq 0 ] && echo "PASS" || echo "$failures failures"
[ $failures -eq 0 ]
