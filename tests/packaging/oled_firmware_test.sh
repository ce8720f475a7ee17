#!/usr/bin/env bash
# Builds examples/oled-firmware, the SSD1306 target, the way a firmware
# author would: with the CMake package of an installed zlvconvert, whose
# zelvane_add_pictures(... PANEL ssd1306) makes its pictures as C at build
# time; natively with Ninja (running it: the bytes it sends must be the
# panel's raw data zlvconvert writes) and for a Cortex-M0 with Debian's
# arm-none-eabi-gcc, whose image is sized.
# Usage: oled_firmware_test.sh NATIVE_BUILD SOURCE_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/zelvane-oled-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$here/../tools/cli_checks.sh"
example=$source_dir/examples/oled-firmware

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }
zlv=$prefix/bin/zlvconvert

make_data() {  # what the firmware must send: the card's data, then the logo's
    "$zlv" -q --panel ssd1306 --fill --test-card -o card.bin &&
        "$zlv" -q --panel ssd1306 --fill "$example/logo.png" -o logo.bin
}
check "the data made for the panel" make_data
check "a page of 128 bytes for each of 8 pages" test "$(stat -c %s card.bin)" -eq 1024 -a "$(stat -c %s logo.bin)" -eq 1024
check "the logo is not blank" bash -c "od -An -v -tx1 logo.bin | tr -d ' 0\n' | grep -q ."
cat card.bin logo.bin >expected-data.bin

configure() {  # configure NAME ARGS...
    local name=$1
    shift
    cmake -S "$example" -B "$name" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$name.configure.log" 2>&1 ||
        { cat "$name.configure.log"; return 1; }
}
build_log() { cmake --build "$1" >"$1.build.log" 2>&1 || { cat "$1.build.log"; return 1; }; }

check "native: configure" configure native
check "native: build" build_log native
check "native: the header's size and format" \
    has '^#define LOGO_FORMAT_MONO_PAGES 1$' native/zelvane_pictures/oled_firmware/logo.h
if [ -x native/oled_firmware ]; then
    native/oled_firmware >native-data.bin
    check "native: the panel gets the card's bytes, then the logo's" same native-data.bin expected-data.bin
fi

if command -v arm-none-eabi-gcc >/dev/null; then
    check "arm-none-eabi: configure" configure arm -DCMAKE_TOOLCHAIN_FILE="$source_dir/examples/panel-firmware/arm-none-eabi.cmake"
    check "arm-none-eabi: build" build_log arm
    if [ -f arm/oled_firmware ]; then
        check "arm-none-eabi: an ARM image" bash -c "file arm/oled_firmware | grep -q 'ELF 32-bit LSB executable, ARM'"
        arm-none-eabi-size arm/oled_firmware
        arm-none-eabi-objcopy -O binary --only-section=.rodata arm/oled_firmware rodata.bin
        hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
        hex rodata.bin >rodata.hex
        check "arm-none-eabi: the card's bytes are in the image" grep -q "$(hex card.bin)" rodata.hex
        check "arm-none-eabi: the logo's bytes are in the image" grep -q "$(hex logo.bin)" rodata.hex
    fi
else
    echo "FAIL: arm-none-eabi-gcc is missing (gcc-arm-none-eabi, in scripts/packages-test.txt)"
    failed=$((failed + 1))
fi
finish "OLED firmware test"
