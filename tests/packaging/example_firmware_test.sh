#!/usr/bin/env bash
# Builds examples/panel-firmware the way a firmware author would, with the
# CMake package of an installed zlvconvert: natively with Make and with Ninja
# (running it: its port bytes must be the .zlv files zlvconvert writes), for
# a Cortex-M0 with Debian's arm-none-eabi-gcc, and from the source tree with
# add_subdirectory. A touched picture remakes its own header only; a changed
# tool remakes them all.
# Usage: example_firmware_test.sh NATIVE_BUILD SOURCE_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/zelvane-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$here/../tools/cli_checks.sh"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }
zlv=$prefix/bin/zlvconvert
# The example's own folder is left alone: its pictures get touched here.
cp -r "$source_dir/examples/panel-firmware" example
example=$work/example

# What the firmware must send: the logo's .zlv, then the splash picture's.
"$zlv" -q example/logo.png -o logo.zlv
"$zlv" -q --two-bytes --dither ordered example/splash.png -o splash.zlv
cat logo.zlv splash.zlv >expected-port.bin

configure() {  # configure NAME ARGS...
    local name=$1
    shift
    cmake -S "$example" -B "$name" "$@" >"$name.configure.log" 2>&1 || { cat "$name.configure.log"; return 1; }
}
build_log() {  # build_log NAME LOG
    cmake --build "$1" -j"$jobs" >"$2" 2>&1 || { cat "$2"; return 1; }
}
headers_of() { echo "$1/zelvane_pictures/panel_firmware"; }
newer() { [ "$1" -nt "$2" ] || { echo "  $1 is not newer than $2"; return 1; }; }
same_time() { [ ! "$1" -nt "$2" ] && [ ! "$2" -nt "$1" ] || { echo "  $1 changed"; return 1; }; }

for generator in "Unix Makefiles" Ninja; do
    tree=native-${generator%% *}
    check "$generator: configure with find_package(Zelvane)" \
        configure "$tree" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
    check "$generator: build" build_log "$tree" "$tree.build1.log"
    check "$generator: both pictures converted" has "Converting splash.png" "$tree.build1.log"
    "$tree/panel_firmware" >"$tree.port.bin"
    check "$generator: the port gets the .zlv bytes" same "$tree.port.bin" expected-port.bin

    headers=$(headers_of "$tree")
    cp -p "$headers/logo.h" logo-before.h
    cp -p "$headers/splash.h" splash-before.h
    sleep 1.1
    check "$generator: nothing to do" build_log "$tree" "$tree.build2.log"
    check "$generator: no conversion without a change" bash -c "! grep -q Converting $tree.build2.log"
    touch "$example/logo.png"
    check "$generator: rebuild after touching logo.png" build_log "$tree" "$tree.build3.log"
    check "$generator: logo.h remade" newer "$headers/logo.h" logo-before.h
    check "$generator: splash.h untouched" same_time "$headers/splash.h" splash-before.h
    check "$generator: only logo.png converted" test "$(grep -c Converting "$tree.build3.log")" -eq 1
    sleep 1.1
    touch "$zlv"
    check "$generator: rebuild after a new zlvconvert" build_log "$tree" "$tree.build4.log"
    check "$generator: a new tool remakes every header" test "$(grep -c Converting "$tree.build4.log")" -eq 2
done

# The board: a Cortex-M0 image, its pictures in read-only data.
if command -v arm-none-eabi-gcc >/dev/null; then
    check "arm-none-eabi: configure" configure arm -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$example/arm-none-eabi.cmake" -DCMAKE_PREFIX_PATH="$prefix"
    check "arm-none-eabi: build" build_log arm arm.build.log
    if [ -f arm/panel_firmware ]; then
        check "arm-none-eabi: an ARM image" bash -c "file arm/panel_firmware | grep -q 'ELF 32-bit LSB executable, ARM'"
        arm-none-eabi-size arm/panel_firmware
        arm-none-eabi-objcopy -O binary --only-section=.rodata arm/panel_firmware rodata.bin
        hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
        check "arm-none-eabi: the logo's bytes are in the image" grep -q "$(hex logo.zlv)" <(hex rodata.bin)
    fi
else
    echo "FAIL: arm-none-eabi-gcc is missing (gcc-arm-none-eabi, in scripts/packages-test.txt)"
    failed=$((failed + 1))
fi

# Without installing: the firmware adds the Zelvane sources, which build the tool.
check "add_subdirectory: configure" configure from-source -G Ninja -DZELVANE_SOURCE_DIR="$source_dir"
check "add_subdirectory: build" build_log from-source from-source.build.log
check "add_subdirectory: the tool was built here" test -x from-source/zelvane/dist/zlvconvert
# Our code still gets its warnings there, but not -Werror: a firmware's newer
# compiler may warn where ours does not, and its build must not stop for it.
zelvane_compiles() { ninja -C from-source -t commands zlvconvert | grep -- '-c .*/conversion/'; }
warnings_not_errors() {
    local commands
    commands=$(zelvane_compiles) || { echo "  no compile command for conversion/ in the from-source tree"; return 1; }
    grep -q -- -Wall <<<"$commands" || { echo "  conversion/ compiled without -Wall"; return 1; }
    ! grep -q -- -Werror <<<"$commands" || { echo "  conversion/ compiled with -Werror when added by another project"; return 1; }
}
check "add_subdirectory: warnings, but not as errors" warnings_not_errors
if [ -x from-source/panel_firmware ]; then
    from-source/panel_firmware >from-source.port.bin
    check "add_subdirectory: the port gets the .zlv bytes" same from-source.port.bin expected-port.bin
fi

# Every keyword reaches the command line (PANEL_FIX whether or not the tool has --panel-fix yet).
mkdir -p keywords
cp "$example/logo.png" keywords/
cat >keywords/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(keywords C)
find_package(Zelvane REQUIRED)
file(WRITE ${CMAKE_BINARY_DIR}/main.c "int main(void) { return 0; }\n")
add_executable(keywords ${CMAKE_BINARY_DIR}/main.c)
zelvane_add_pictures(TARGET keywords PICTURES logo.png TWO_BYTES STRETCH DITHER floyd-steinberg
  C_TYPE uint16_t C_ATTRIBUTE "__attribute__((section(\".flash\")))" PANEL_FIX red-blue)
CMAKE
if cmake -S keywords -B keywords-build -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >keywords.log 2>&1; then
    ninja -C keywords-build -t commands >commands.txt
    for argument in --format\ c --two-bytes --stretch "--dither floyd-steinberg" "--c-type uint16_t" \
                    "--c-attribute \"__attribute__((section(\\\".flash\\\")))\"" "--panel-fix red-blue"; do
        check "keywords: $argument" grep -qF -- "$argument" commands.txt
    done
    # The header is the one zlvconvert writes with those options.
    if "$zlv" --help | grep -q -e '--panel-fix'; then
        check "keywords: build" build_log keywords-build keywords.build.log
        "$zlv" -q --format c --two-bytes --stretch --dither floyd-steinberg --c-type uint16_t \
            --c-attribute '__attribute__((section(".flash")))' --panel-fix red-blue \
            "$work/keywords/logo.png" -o "$work/logo.h"
        check "keywords: the header zlvconvert writes" same "$(headers_of keywords-build | sed 's/panel_firmware$/keywords/')/logo.h" logo.h
    fi
else
    cat keywords.log
    check "keywords: configure" false
fi
finish "example firmware test"
