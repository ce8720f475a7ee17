#!/usr/bin/env bash
# zelvane_add_pictures as firmware projects use it, with the CMake package of
# an installed zlvconvert: projects whose mistakes must stop configure with a
# message naming them, and projects that must configure, build and hold the
# bytes zlvconvert writes (every keyword, EXTERN, the test card, frames, calls
# from another folder, every kind of target, an old cmake_minimum_required, a
# toolchain that keeps package search to its root, the size warning). With
# arm-none-eabi-gcc, the text of a Cortex-M0 image whose picture is used from
# two C files, with and without EXTERN.
# Usage: pictures_function_test.sh NATIVE_BUILD SOURCE_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/zelvane-pictures-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$here/../tools/cli_checks.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }
zlv=$prefix/bin/zlvconvert
example=$source_dir/examples/panel-firmware

# project NAME BODY [MINIMUM]: a firmware folder with a main.c, logo.png and
# splash.png, its CMakeLists.txt the preamble, then BODY.
project() {
    local name=$1 body=$2 minimum=${3:-3.20}
    mkdir -p "$name"
    cp "$example/logo.png" "$example/splash.png" "$name/"
    printf 'int main(void) { return 0; }\n' >"$name/main.c"
    printf 'cmake_minimum_required(VERSION %s)\nproject(firmware C)\nfind_package(Zelvane REQUIRED)\nadd_executable(fw main.c)\n%s\n' \
        "$minimum" "$body" >"$name/CMakeLists.txt"
}
configure() {  # configure NAME ARGS...: configures NAME into NAME-build, log in NAME.log
    local name=$1
    shift
    cmake -S "$name" -B "$name-build" -G "${generator:-Ninja}" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$name.log" 2>&1
}
configured() { configure "$@" || { sed 's/^/  /' "$1.log"; return 1; }; }
built() { cmake --build "$1-build" >"$1.build.log" 2>&1 || { sed 's/^/  /' "$1.build.log"; return 1; }; }
# refused NAME MESSAGE: configure failed, and its log says MESSAGE (the log's lines joined).
refused() {
    if configure "$1"; then
        echo "  configure passed; expected: $2"
        return 1
    fi
    tr '\n' ' ' <"$1.log" | sed 's/  */ /g' | grep -qF -- "$2" || { echo "  expected: $2"; sed 's/^/  /' "$1.log"; return 1; }
}
headers_of() { echo "$1-build/zelvane_pictures/$2"; }

# Each mistake stops configure with its own message: NAME|BODY|MESSAGE.
while IFS='|' read -r name body message; do
    [ -n "$name" ] || continue
    project "$name" "$(printf '%b' "$body")"
    check "refused: $name" refused "$name" "$message"
done <<'CASES'
unknown-after-pictures|zelvane_add_pictures(TARGET fw PICTURES logo.png ROTATION 90)|zelvane_add_pictures: unknown keyword ROTATION
unknown-before-pictures|zelvane_add_pictures(TARGET fw PICTURE logo.png)|zelvane_add_pictures: unknown keyword PICTURE
second-value|zelvane_add_pictures(TARGET fw ROTATE 90 180 PICTURES logo.png)|zelvane_add_pictures: unexpected argument '180', after no keyword that takes it (TARGET, PANEL, DITHER, ROUND, ROTATE, FLIP, C_TYPE, C_ATTRIBUTE and SIZE_WARNING take one value each)
no-value|zelvane_add_pictures(TARGET fw PICTURES logo.png DITHER)|zelvane_add_pictures: DITHER needs a value
no-value-before|zelvane_add_pictures(TARGET fw ROTATE PICTURES logo.png)|zelvane_add_pictures: ROTATE needs a value
twice|zelvane_add_pictures(TARGET fw PICTURES logo.png DITHER ordered DITHER none)|zelvane_add_pictures: DITHER is given twice
no-pictures|zelvane_add_pictures(TARGET fw TWO_BYTES)|zelvane_add_pictures: PICTURES <file>... or TEST_CARD is required
missing-picture|zelvane_add_pictures(TARGET fw PICTURES logo.png nothere.png)|zelvane_add_pictures: picture nothere.png not found
refused-dither|zelvane_add_pictures(TARGET fw PICTURES logo.png DITHER bogus)|zelvane_add_pictures: unknown DITHER 'bogus' (none, floyd-steinberg or ordered)
refused-rotate|zelvane_add_pictures(TARGET fw PICTURES logo.png ROTATE 45)|zelvane_add_pictures: unknown ROTATE '45' (90, 180 or 270 degrees clockwise)
refused-fault|zelvane_add_pictures(TARGET fw PICTURES logo.png PANEL_FIX bytes bogus)|zelvane_add_pictures: PANEL_FIX: unknown panel fault 'bogus'
refused-words|zelvane_add_pictures(TARGET fw PICTURES logo.png C_TYPE uint16_t)|zelvane_add_pictures: C_TYPE uint16_t holds mode-4 pixels only, and this is mode 2 (a picture is made mode 4 by TWO_BYTES)
size-warning-value|zelvane_add_pictures(TARGET fw PICTURES logo.png SIZE_WARNING maybe)|zelvane_add_pictures: SIZE_WARNING takes ON or OFF, not 'maybe'
clash-array|configure_file(logo.png ${CMAKE_CURRENT_SOURCE_DIR}/my_logo.png COPYONLY)\nconfigure_file(logo.png ${CMAKE_CURRENT_SOURCE_DIR}/my-logo.png COPYONLY)\nzelvane_add_pictures(TARGET fw PICTURES my_logo.png my-logo.png)|zelvane_add_pictures: my_logo.png and my-logo.png of fw would both give my_logo; rename one of them
clash-calls|configure_file(logo.png ${CMAKE_CURRENT_SOURCE_DIR}/test_card.png COPYONLY)\nzelvane_add_pictures(TARGET fw PICTURES test_card.png)\nzelvane_add_pictures(TARGET fw TEST_CARD)|zelvane_add_pictures: test_card.png and the test card of fw would both give test_card
clash-macro|configure_file(logo.png ${CMAKE_CURRENT_SOURCE_DIR}/Logo.png COPYONLY)\nzelvane_add_pictures(TARGET fw PICTURES logo.png Logo.png)|zelvane_add_pictures: logo.png and Logo.png of fw would both give LOGO_WIDTH
not-a-target|zelvane_add_pictures(TARGET nothing PICTURES logo.png)|zelvane_add_pictures: nothing is not a target
custom-target|add_custom_target(pictures)\nzelvane_add_pictures(TARGET pictures PICTURES logo.png)|zelvane_add_pictures: pictures is a custom target, which compiles nothing
two-scopes|zelvane_add_pictures(TARGET fw PUBLIC PRIVATE PICTURES logo.png)|zelvane_add_pictures: PUBLIC and PRIVATE cannot be used together
interface-private|add_library(pictures INTERFACE)\nzelvane_add_pictures(TARGET pictures PRIVATE PICTURES logo.png)|zelvane_add_pictures: pictures is an INTERFACE library: its include folder can only be INTERFACE, not PRIVATE
interface-extern|add_library(pictures INTERFACE)\nzelvane_add_pictures(TARGET pictures EXTERN PICTURES logo.png)|zelvane_add_pictures: EXTERN needs a target that compiles the arrays' .c files, and pictures is an INTERFACE library
CASES

# Every keyword: the header is the one zlvconvert writes with those options.
convert_options=(--two-bytes --stretch --keep-orientation --dither floyd-steinberg --round nearest --rotate 90
                 --flip horizontal --panel-fix bytes,mirrored --c-type uint16_t
                 --c-attribute '__attribute__((section(".flash")))')
project every-keyword 'zelvane_add_pictures(TARGET fw PICTURES logo.png TEST_CARD TWO_BYTES STRETCH KEEP_ORIENTATION
  DITHER floyd-steinberg ROUND nearest ROTATE 90 FLIP horizontal PANEL_FIX bytes mirrored C_TYPE uint16_t
  C_ATTRIBUTE "__attribute__((section(\".flash\")))")'
if check "every keyword: configure" configured every-keyword && check "every keyword: build" built every-keyword; then
    headers=$(headers_of every-keyword fw)
    "$zlv" -q --format c "${convert_options[@]}" "$work/every-keyword/logo.png" -o logo.h
    check "every keyword: logo.h is zlvconvert's" same "$headers/logo.h" logo.h
    "$zlv" -q --format c "${convert_options[@]}" --test-card -o test_card.h
    check "every keyword: test_card.h is zlvconvert's test card" same "$headers/test_card.h" test_card.h
    check "every keyword: the comment records the options" has \
        "Made with --stretch --two-bytes --keep-orientation --dither floyd-steinberg --round nearest --rotate 90 --flip horizontal --panel-fix bytes,mirrored." logo.h
    check "every keyword: the comment says the words are made for the faulty panel" has "its bits are not 0x0RGB" logo.h
fi

# FRAMES: every frame of an animated GIF, in one header.
project frames 'zelvane_add_pictures(TARGET fw PICTURES walk.gif FRAMES)'
if command -v convert >/dev/null; then
    convert -size 20x10 xc:red xc:blue -loop 0 -set delay 20 frames/walk.gif
    if check "frames: configure" configured frames && check "frames: build" built frames; then
        "$zlv" -q --format c --frames "$work/frames/walk.gif" -o walk.h
        check "frames: walk.h is zlvconvert's" same "$(headers_of frames fw)/walk.h" walk.h
        check "frames: two frames" has "WALK_FRAME_COUNT 2" walk.h
    fi
    # With EXTERN the header declares all three arrays, and a program uses them.
    project frames-extern 'zelvane_add_pictures(TARGET fw PICTURES walk.gif FRAMES EXTERN)'
    cp frames/walk.gif frames-extern/
    printf '#include "walk.h"\nint main(void) { return walk[walk_offsets[1]] != 2 || walk_delays_ms[1] != 200; }\n' \
        >frames-extern/main.c
    if check "frames, EXTERN: configure" configured frames-extern && check "frames, EXTERN: build" built frames-extern; then
        check "frames, EXTERN: three arrays declared" \
            test "$(grep -c '^extern const ' "$(headers_of frames-extern fw)/walk.h")" -eq 3
        check "frames, EXTERN: the program reads the second frame" frames-extern-build/fw
    fi
else
    echo "FAIL: ImageMagick's convert is missing (for the animated GIF)"
    failed=$((failed + 1))
fi

# Called from another folder than the target's, the pictures are made all the
# same; so is a header-only INTERFACE library's, and a STATIC library passes
# its include folder to what links it with PUBLIC.
# (Each program prints its logo's .zlv bytes, compared with zlvconvert's.)
"$zlv" -q "$example/logo.png" -o logo.zlv
"$zlv" -q "$example/splash.png" -o splash.zlv
cat >print_logo.c <<'C'
#include <stdio.h>
#include "logo.h"
int main(void) { fwrite(logo, 1, sizeof logo, stdout); return 0; }
C
# folders NAME ROOT_BODY SUB_BODY: a project with a subfolder, each with a CMakeLists.txt.
folders() {
    mkdir -p "$1/sub"
    cp "$example/logo.png" "$1/sub/"
    cp print_logo.c "$1/"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(firmware C)\nfind_package(Zelvane REQUIRED)\n%s\n' "$2" \
        >"$1/CMakeLists.txt"
    printf '%s\n' "$3" >"$1/sub/CMakeLists.txt"
}
prints_logo() { "$1" >"$1.out" && same "$1.out" logo.zlv; }
folders from-subfolder 'add_executable(fw print_logo.c)
add_subdirectory(sub)' 'zelvane_add_pictures(TARGET fw PICTURES logo.png)'
folders interface-library 'add_subdirectory(sub)
add_executable(fw print_logo.c)
target_link_libraries(fw PRIVATE pictures)' 'add_library(pictures INTERFACE)
zelvane_add_pictures(TARGET pictures PICTURES logo.png)'
folders static-library 'add_subdirectory(sub)
add_executable(fw print_logo.c)
target_link_libraries(fw PRIVATE pictures)' 'file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pictures.c "")
add_library(pictures STATIC ${CMAKE_CURRENT_BINARY_DIR}/pictures.c)
zelvane_add_pictures(TARGET pictures PUBLIC EXTERN PICTURES logo.png)'
for generator in Ninja "Unix Makefiles"; do
    for name in from-subfolder interface-library static-library; do
        rm -rf "$name-build"
        if check "$name, $generator: configure" configured "$name" &&
            check "$name, $generator: build" built "$name"; then
            check "$name, $generator: the program holds the logo's .zlv" prints_logo "$name-build/fw"
            # A changed picture reaches the program at the next build.
            cp "$name/sub/logo.png" "$name/sub/logo.png.kept"
            sleep 1.1
            cp "$example/splash.png" "$name/sub/logo.png"
            check "$name, $generator: rebuild after a changed picture" built "$name"
            "$name-build/fw" >"$name-build/fw.out"
            check "$name, $generator: the program holds the new picture" same "$name-build/fw.out" splash.zlv
            mv "$name/sub/logo.png.kept" "$name/sub/logo.png"
        fi
    done
done
generator=Ninja

# An old cmake_minimum_required (the policies of CMake 3.2) changes nothing.
project old-minimum 'zelvane_add_pictures(TARGET fw PICTURES logo.png TEST_CARD)' 3.2
check "old minimum: configure" configured old-minimum && check "old minimum: build" built old-minimum

# The README's firmware snippet, as printed.
mkdir -p readme
cp "$example/logo.png" "$example/splash.png" readme/
awk '/^### Pictures converted by the firmware/ { section = 1 } section && /^```cmake$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$source_dir/README.md" >readme/CMakeLists.txt
printf '#include "logo.h"\n#include "splash.h"\nint main(void) { return logo[0] + splash[0]; }\n' >readme/main.c
check "README snippet: has zelvane_add_pictures" has zelvane_add_pictures readme/CMakeLists.txt
check "README snippet: configure" configured readme && check "README snippet: build" built readme

# A toolchain file that keeps package search to its root still finds the
# package: it is a program of the build machine, found outside the root.
project root-only 'zelvane_add_pictures(TARGET fw PICTURES logo.png)'
sed -i 's/find_package(Zelvane REQUIRED)/find_package(Zelvane REQUIRED NO_CMAKE_FIND_ROOT_PATH)/' root-only/CMakeLists.txt
cat >root-only.cmake <<'CMAKE'
set(CMAKE_FIND_ROOT_PATH /nonexistent/sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
CMAKE
check "root-only toolchain, NO_CMAKE_FIND_ROOT_PATH: configure" configured root-only -DCMAKE_TOOLCHAIN_FILE="$work/root-only.cmake"
check "root-only toolchain, NO_CMAKE_FIND_ROOT_PATH: build" built root-only
project root-only-dir 'zelvane_add_pictures(TARGET fw PICTURES logo.png)'
check "root-only toolchain, Zelvane_DIR: configure" configured root-only-dir -DCMAKE_TOOLCHAIN_FILE="$work/root-only.cmake" \
    -DZelvane_DIR="$prefix/lib/cmake/Zelvane"
check "root-only toolchain, Zelvane_DIR: build" built root-only-dir

# The size warning: printed for 16-bit targets (and where asked), not for
# wider ones nor where turned off; never by the program under -q.
full_panel='STRETCH TWO_BYTES C_TYPE uint16_t'
for setting in default:0 ON:1 OFF:0; do
    name=size-warning-${setting%%:*}
    keyword=
    [ "${setting%%:*}" != default ] && keyword="SIZE_WARNING ${setting%%:*}"
    project "$name" "zelvane_add_pictures(TARGET fw PICTURES splash.png $full_panel $keyword)"
    if check "$name: configure" configured "$name" && check "$name: build" built "$name"; then
        check "$name: warned ${setting##*:} times" \
            test "$(grep -c 'the array is 33800 bytes, more than the 32767' "$name.build.log")" -eq "${setting##*:}"
    fi
done
project size-warning-16-bit "set(CMAKE_SIZEOF_VOID_P 2)
zelvane_add_pictures(TARGET fw PICTURES splash.png $full_panel)"
if check "16-bit: configure" configured size-warning-16-bit && check "16-bit: build" built size-warning-16-bit; then
    check "16-bit: warned" has "the array is 33800 bytes, more than the 32767" size-warning-16-bit.build.log
fi
program=("$zlv")
check "zlvconvert -q: no size warning" run 0 -q --stretch --two-bytes --format c --c-type uint16_t \
    "$example/splash.png" -o splash.h
check "zlvconvert -q: nothing on standard error" test ! -s stderr.txt

# EXTERN: a picture used from two C files is stored once. On the board the
# figures of text are printed, static headers against EXTERN.
two_files() {  # two_files NAME KEYWORD
    project "$1" "add_executable(two main.c other.c)
zelvane_add_pictures(TARGET two PICTURES logo.png $2)"
    sed -i '/^add_executable(fw main.c)$/d' "$1/CMakeLists.txt"
    cat >"$1/main.c" <<'C'
#include "logo.h"
unsigned other_sum(void);
volatile unsigned sink;
int main(void) {
    unsigned sum = 0;
    for (unsigned i = 0; i < sizeof logo; ++i)
        sum += logo[i];
    sink = sum + other_sum() + LOGO_WIDTH;
    return 0;
}
void reset_handler(void) { main(); for (;;) {} }
C
    cat >"$1/other.c" <<'C'
#include "logo.h"
unsigned other_sum(void) {
    unsigned sum = 0;
    for (unsigned i = 0; i < sizeof logo; i += 2)
        sum += logo[i];
    return sum;
}
C
}
# count_logo FILE N: the logo's first 64 bytes are in FILE N times.
count_logo() { [ "$(od -An -v -tx1 "$1" | tr -d ' \n' | grep -o "$(head -c 64 logo.zlv | od -An -v -tx1 | tr -d ' \n')" | wc -l)" -eq "$2" ] ||
    { echo "  $1 does not hold the logo $2 times"; return 1; }; }
two_files extern-native EXTERN
if check "EXTERN: configure" configured extern-native && check "EXTERN: build" built extern-native; then
    headers=$(headers_of extern-native two)
    check "EXTERN: logo.h declares the array extern" has '^extern const unsigned char logo\[' "$headers/logo.h"
    check "EXTERN: logo.h holds no data" bash -c "! grep -q '0x' '$headers/logo.h'"
    check "EXTERN: logo.c defines it" has '^const unsigned char logo\[' "$headers/logo.c"
    check "EXTERN: the program holds the logo once" count_logo extern-native-build/two 1
fi
if command -v arm-none-eabi-gcc >/dev/null; then
    # (The example's toolchain keeps package search to its root: Zelvane_DIR finds the package.)
    arm_flags=(-DCMAKE_TOOLCHAIN_FILE="$example/arm-none-eabi.cmake" -DZelvane_DIR="$prefix/lib/cmake/Zelvane"
               -DCMAKE_EXE_LINKER_FLAGS="-nostdlib -Wl,-e,reset_handler")
    two_files static-arm ""
    two_files extern-arm EXTERN
    for name in static-arm extern-arm; do
        check "$name: configure" configured "$name" "${arm_flags[@]}" && check "$name: build" built "$name"
    done
    if [ -f static-arm-build/two ] && [ -f extern-arm-build/two ]; then
        static_text=$(arm-none-eabi-size static-arm-build/two | awk 'NR == 2 { print $1 }')
        extern_text=$(arm-none-eabi-size extern-arm-build/two | awk 'NR == 2 { print $1 }')
        echo "Cortex-M0 text, logo.h used from two C files: static $static_text bytes, EXTERN $extern_text bytes"
        check "arm: static headers hold the logo twice" count_logo static-arm-build/two 2
        check "arm: EXTERN holds it once" count_logo extern-arm-build/two 1
        check "arm: EXTERN saves the second copy" test "$((static_text - extern_text))" -ge "$(stat -c %s logo.zlv)"
    fi
else
    echo "FAIL: arm-none-eabi-gcc is missing (gcc-arm-none-eabi, in scripts/packages-test.txt)"
    failed=$((failed + 1))
fi
finish "zelvane_add_pictures test"
