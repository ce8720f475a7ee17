#!/usr/bin/env bash
# The C output compiles as C99 with every warning an error, for every
# combination of --c-name, --c-type, --c-attribute and mode: as a header
# included twice and as a .c of its own. A program built on the header
# writes the array back out, which must be the .zlv's bytes (for uint16_t
# words, high byte first, the pixel bytes). Bad C options are usage errors.
# Usage: c_output_test.sh ZLVCONVERT
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zlv=$1
if ! command -v cc >/dev/null; then
    echo "SKIP: no C compiler (cc)"
    exit 77
fi
work=$(mktemp -d /tmp/zlvconvert-c-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program=("$zlv")
source "$here/cli_checks.sh"
cflags=(-std=c99 -pedantic -Wall -Wextra -Werror)

check "mode 2 card" run 0 --test-card -o card2.zlv
check "mode 4 card" run 0 --test-card --two-bytes -o card4.zlv

# Writes the array's bytes to stdout, words high byte first.
dump_program() {
    local header=$1 name=$2 words=$3
    cat <<C
#include <stdio.h>
#include "$header"
#include "$header"
int main(void) {
    size_t i;
    if ($(tr a-z A-Z <<<"$name")_WIDTH != 130 || $(tr a-z A-Z <<<"$name")_HEIGHT != 130) return 1;
    for (i = 0; i < sizeof $name / sizeof $name[0]; ++i) {
        if ($words) putchar(($name[i] >> 8) & 0xFF);
        putchar($name[i] & 0xFF);
    }
    return 0;
}
C
}

n=0
for mode in 2 4; do
    for type in default uint8_t uint16_t; do
        [ "$type" = uint16_t ] && [ "$mode" = 2 ] && continue
        for attribute in none '__attribute__((aligned(4)))'; do
            for name in default panel_Card_2; do
                n=$((n + 1))
                what="mode $mode, type $type, attribute $attribute, name $name"
                opts=(--format c)
                [ "$mode" = 4 ] && opts+=(--two-bytes)
                [ "$type" != default ] && opts+=(--c-type "$type")
                [ "$attribute" != none ] && opts+=(--c-attribute "$attribute")
                [ "$name" != default ] && opts+=(--c-name "$name")
                id=$name
                [ "$name" = default ] && id=out$n
                check "$what: header written" run 0 --test-card "${opts[@]}" -o "out$n.h"
                check "$what: source written" run 0 --test-card "${opts[@]}" -o "out$n.c"
                [ "$attribute" != none ] && check "$what: attribute placed" has "\[[0-9]*\] $attribute = {" "out$n.h"
                words=0
                [ "$type" = uint16_t ] && words=1
                dump_program "out$n.h" "$id" "$words" >"main$n.c"
                check "$what: header included twice compiles" cc "${cflags[@]}" -o "main$n" "main$n.c"
                check "$what: .c compiles alone" cc "${cflags[@]}" -c -o "out$n.o" "out$n.c"
                "./main$n" >"dump$n.bin"
                if [ "$words" = 1 ]; then tail -c +4 "card$mode.zlv" >"expected$n.bin"; else cp "card$mode.zlv" "expected$n.bin"; fi
                check "$what: array holds the .zlv bytes" same "dump$n.bin" "expected$n.bin"
            done
        done
    done
done
check "a .c output links from another file" has "^const unsigned char out1\[" out1.c
check "a header's array is static" has "^static const unsigned char out1\[" out1.h

for args in "--c-name 2card" "--c-name int" "--c-name a-b" "--c-name uint8_t" "--c-name=" "--c-type int32_t" \
            "--c-attribute=" "--format png --c-name card"; do
    # shellcheck disable=SC2086
    check "usage error: $args" run 2 --test-card --format c $args -o bad.h
    check "nothing written: $args" test ! -e bad.h
done
check "attribute on one line only" run 2 --test-card --format c --c-attribute "$(printf 'a\nb')" -o bad.h

finish zlvconvert_c_output
