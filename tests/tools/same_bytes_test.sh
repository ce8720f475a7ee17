#!/usr/bin/env bash
# One picture, one result: every picture of the shared corpus
# (tests/corpus/make_corpus.sh: the libraries' own test pictures, BMP
# variants, cut copies) converted by the Linux zlvconvert and by
# zlvconvert.exe under Wine, in both modes, gives the same .zlv bytes, or is
# refused by both. Neither program may crash on any of them: zlvconvert.exe
# must end with status 0 or 1 and name every file it refuses.
# Needs WINEPREFIX (a ready prefix) and the native tree's zlvconvert and
# hostile_files, failing when they are not built; no X server. Exits 77 (a
# skip) without the corpus's source pictures.
# Usage: same_bytes_test.sh ZLVCONVERT_EXE LINUX_ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$(readlink -f "$1") linux=$(readlink -f "$2")
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"
export LC_ALL=C.UTF-8

if [ ! -x "$linux" ] || ! "$linux" --version >/dev/null 2>&1; then
    echo "FAIL: no runnable Linux zlvconvert at $2: build the native tree first (cmake --build --preset native, or bash scripts/build.sh)"
    exit 1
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

for option in plain two-bytes stretch; do
    opts=()
    [ "$option" != plain ] && opts=(--"$option")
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
        output=${input%.*}.zlv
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
done
[ $failures -eq 0 ] && echo "PASS" || echo "$failures failures"
[ $failures -eq 0 ]
