#!/usr/bin/env bash
# Installs the native build into a temporary prefix and uses it as a user
# would: the program, its manual page and bash completion (both against the
# program's own --help), then builds the Debian package with CPack and checks
# its dependencies, contents and lintian's verdict.
# Usage: install_test.sh NATIVE_BUILD
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/zelvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$here/../tools/cli_checks.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }

expected_files="bin/zlvconvert
lib/cmake/Zelvane/ZelvaneConfig.cmake
lib/cmake/Zelvane/ZelvaneConfigVersion.cmake
lib/cmake/Zelvane/ZelvanePictures.cmake
share/bash-completion/completions/zlvconvert
share/doc/zlvconvert/changelog.gz
share/doc/zlvconvert/copyright
share/doc/zlvconvert/html/main.htm
share/doc/zlvconvert/html/zlvconvert.htm
share/man/man1/zlvconvert.1.gz"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >installed.txt
for file in $expected_files; do
    check "installed $file" has "^$file\$" installed.txt
done
# Everything the install wrote is under the prefix (its log names each file;
# the manifest in the build folder may be another install's).
sed -n 's/^-- \(Installing\|Up-to-date\): //p' install.log >written.txt
check "install names what it writes" test "$(wc -l <written.txt)" -ge 10
check "install wrote only under the prefix" test -z "$(grep -v "^$prefix/" written.txt)"

# The installed program runs from the prefix.
program=("$prefix/bin/zlvconvert")
check "installed --version" run 0 --version
check "installed test card" run 0 --test-card -o card.zlv
check "installed test card is 130 x 130 mode 2" test "$(head -c 3 card.zlv | od -An -tx1 | tr -d ' ')" = 028282
check "installed -d makes its folder" run 0 --format png -d out/new card.zlv
check "installed -d output" test -s out/new/card.png

# The README's examples run as written, with the installed program on the PATH
# and the pictures they name (the -d folder does not exist beforehand).
readme=$here/../../README.md
awk '/^## zlvconvert:/ { section = 1 } section && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$readme" |
    sed -e ':join' -e '/\\$/ { N; s/\\\n */ /; b join }' -e 's/[[:space:]]*#.*$//' >examples.sh
check "README has zlvconvert examples" test "$(grep -c '^zlvconvert' examples.sh)" -ge 8
mkdir examples
if command -v convert >/dev/null; then
    convert -size 640x480 gradient:'#F42713-#3851D9' -quality 90 examples/photo.jpg
    convert -size 640x480 gradient:'#2AE645-#C7B26E' examples/photo.png
fi
"$prefix/bin/zlvconvert" -q --test-card --format png -o examples/logo.png
while IFS= read -r example; do
    [ -n "$example" ] || continue
    check "README example: $example" \
        bash -c 'cd examples && PATH=$0:$PATH eval "$1" >../example.out 2>../stderr.txt' "$prefix/bin" "$example"
done <examples.sh

# Every option of --help is in the manual page and offered by the completion.
"${program[@]}" --help >help.txt
source "$prefix/share/bash-completion/completions/zlvconvert"
mapfile -t options < <(_zlvconvert_options "${program[0]}" | tr ' ' '\n' | sed -n 's/=.*//; /^-/p')
check "completion reads the options of --help" test "${#options[@]}" -ge 10
zcat "$prefix/share/man/man1/zlvconvert.1.gz" | sed 's/\\-/-/g; s/\\f[BIR]//g' >manual.txt
complete_word() {
    COMP_WORDS=("${program[0]}" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _zlvconvert 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}"
}
complete_word - >offered.txt
for option in "${options[@]}"; do
    check "manual page has $option" grep -q -e "^$option\\b" -e "[ ,]$option\\b" manual.txt
    check "completion offers $option" grep -qx -e "$option" offered.txt
done
# The continuation lines of an option's text are filled with its first, not
# kept as a table: at a width of 1000 each paragraph is one line.
if command -v man >/dev/null; then
    MANWIDTH=1000 man -l "$prefix/share/man/man1/zlvconvert.1.gz" 2>/dev/null >manual-wide.txt
    for joined in "writes it to standard output (a device or a FIFO" "each fitted as a still: NAME-000.zlv" \
                  "turn the picture clockwise once it stands upright, before it is fitted"; do
        check "manual page: '$joined' on one line" grep -qF -- "$joined" manual-wide.txt
    done
fi
# zelvane_add_pictures' keywords, as the installed module declares them, are
# in the manual page's CMAKE section and in the installed HTML help.
keywords=$(sed -n 's/^  set(_zelvane_[a-z_]*\(keywords\|switches\|values\|lists\) \([A-Z_ ]*\))$/\2/p' \
               "$prefix/lib/cmake/Zelvane/ZelvanePictures.cmake")
check "the module declares its keywords" test "$(wc -w <<<"$keywords")" -ge 15
sed -n '/^\.SH CMAKE/,/^\.SH /p' manual.txt >manual-cmake.txt
html=$prefix/share/doc/zlvconvert/html/zlvconvert.htm
for keyword in $keywords; do
    check "manual page's CMAKE section has $keyword" grep -qw -- "$keyword" manual-cmake.txt
    check "HTML help has $keyword" grep -q -- "<code>$keyword\b" "$html"
done
# The installed --help points to the installed help, which is there.
check "--help names the installed help" has "share/doc/zlvconvert/html/main.htm" help.txt
check "the installed help is where --help says" test -f "$prefix/share/doc/zlvconvert/html/main.htm"
check "--help names no dist/ folder" bash -c "! grep -q 'dist/' help.txt"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES CMAKE; do
    check "manual page section $section" grep -q "^\.SH $section" manual.txt
done
if command -v man >/dev/null; then
    man --warnings -l "$prefix/share/man/man1/zlvconvert.1.gz" >/dev/null 2>man-warnings.txt
    check "manual page formats without warnings" test ! -s man-warnings.txt
    [ -s man-warnings.txt ] && cat man-warnings.txt
fi

# The words the completion offers for an option are the program's own, and
# each is one it takes.
declare -A words_of=([--format]="zlv c png wiring" [--dither]="none floyd-steinberg ordered"
                     [--round]="truncate nearest" [--c-type]="uint8_t uint16_t")
# The panel's options, where the program has them.
grep -q -e '--rotate' help.txt && words_of[--rotate]="90 180 270"
grep -q -e '--flip' help.txt && words_of[--flip]="horizontal vertical"
if grep -q -e '--panel-fix' help.txt; then
    words_of[--panel-fix]="bytes nibbles pairs red-blue inverted mirrored upside-down"
    check "completion: --panel-fix a,b" test "$(complete_word --panel-fix bytes,mi)" = bytes,mirrored
fi
for option in "${!words_of[@]}"; do
    check "completion: the words of $option" test "$(complete_word "$option" "" | xargs)" = "${words_of[$option]}"
done
for entry in $(_zlvconvert_options "${program[0]}"); do
    [[ $entry == *=* && $entry != *=FILE && $entry != *=DIR ]] || continue
    option=${entry%%=*}
    for value in $(complete_word "$option" "" | grep -v /); do
        check "completion: $option $value is accepted" run 0 "$option" "$value" --help
    done
done
check "completion: --format values" test "$(complete_word --format p)" = png
check "completion: --dither=<tab>" test "$(complete_word --dither = o)" = ordered
mkdir -p folder-a
check "completion: -d offers folders" test "$(complete_word -d folder-)" = folder-a

# The Debian package: made by CPack, dependencies from dpkg-shlibdeps.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls "$work"/deb/zlvconvert_*.deb 2>/dev/null | head -n 1)
check "a .deb was made" test -f "$deb"
if [ -f "$deb" ]; then
    check "package recommends bash-completion" test "$(dpkg-deb -f "$deb" Recommends)" = bash-completion
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for library in libc6 libstdc++6 libjpeg62-turbo libpng16-16 libgif7 libtiff6 libgdk-pixbuf-2.0-0; do
        check "package depends on $library" grep -q "\\b$library (>= " <<<"$depends"
    done
    dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >contents.txt
    for file in usr/bin/zlvconvert usr/share/man/man1/zlvconvert.1.gz usr/share/doc/zlvconvert/copyright \
                usr/share/doc/zlvconvert/changelog.gz usr/share/bash-completion/completions/zlvconvert \
                usr/lib/cmake/Zelvane/ZelvaneConfig.cmake usr/share/doc/zlvconvert/html/main.htm; do
        check "package holds /$file" grep -qx "$file" contents.txt
    done
    dpkg-deb -x "$deb" unpacked
    check "packaged program is stripped" bash -c "! file unpacked/usr/bin/zlvconvert | grep -q 'not stripped'"
    program=(unpacked/usr/bin/zlvconvert)
    check "packaged program runs" run 0 --version
    if command -v lintian >/dev/null; then
        lintian --tag-display-limit 0 "$deb" >lintian.txt 2>&1
        sed 's/^/  lintian: /' lintian.txt
        check "lintian finds no errors" bash -c "! grep -q '^E: ' lintian.txt"
    else
        echo "FAIL: lintian is not installed (scripts/packages-test.txt lists it)"
        failed=$((failed + 1))
    fi
fi
finish "install test"
