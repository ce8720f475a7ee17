#!/usr/bin/env bash
# Kills a zlvconvert batch at random moments (SIGKILL, and SIGTERM and SIGINT,
# which its handler must clean up after) and checks what the kill leaves: no
# temporary file in the output folder, and each output absent, as it was, or
# exactly what an uninterrupted run writes.
# The one exception is the documented one: replacing an existing output, the
# complete new file is linked under a temporary name and renamed over the
# target straight after, and a SIGKILL between those two calls (tens of
# microseconds, but a few dozen of them in a batch) leaves that name. It is
# accepted only for a SIGKILL, only once, and only holding exactly the new
# bytes of an output that still holds its old content.
# Needs a folder with O_TMPFILE (ext4, xfs, btrfs, tmpfs): without it a
# SIGKILL can leave a named temporary file, which is what this test catches.
# Usage: zlvconvert_kill_test.sh ZLVCONVERT FIXTURE_MAKER [KILLS]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zlv=$1
make_fixtures=$2
kills=${3:-40}
work=$(mktemp -d /tmp/zlvconvert-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$make_fixtures" "$work" || { echo "cannot make fixtures"; exit 1; }
source "$here/cli_checks.sh"

# 48 inputs of three formats; every other output exists beforehand.
mkdir in expected
numbers=$(seq -w 1 48)
sources=(photo.jpg picture.bmp picture.png)
for n in $numbers; do
    source=${sources[$((10#$n % 3))]}
    cp "$source" "in/p$n.${source##*.}"
done
has_old() { [ $((10#$1 % 2)) -eq 1 ]; }
fresh_outputs() {
    rm -rf out && mkdir out
    for n in $numbers; do has_old "$n" && printf 'OLD %s' "$n" >"out/p$n.zlv"; done
}

# The uninterrupted batch gives the expected bytes and how long a batch takes,
# so that the kills can be spread over all of it.
start=$(date +%s%N)
"$zlv" -q -d expected in/* || { echo "the uninterrupted batch failed"; exit 1; }
batch_us=$((($(date +%s%N) - start) / 1000))
echo "an uninterrupted batch takes $((batch_us / 1000)) ms"

mid_batch=0
between_link_and_rename=0
# A temporary name left by a SIGKILL between link and rename: a whole new
# output whose target still holds its old content.
is_unrenamed_replacement() {
    local temporary=$1 n
    for n in $numbers; do
        has_old "$n" && [ "$(cat "out/p$n.zlv")" = "OLD $n" ] && cmp -s "$temporary" "expected/p$n.zlv" && return 0
    done
    return 1
}
outputs_as_expected() {
    local signal=$1 bad=0 name n file new=0 old=0 leftovers=0
    for name in $(ls -A out); do
        [[ $name =~ ^p[0-9][0-9]\.zlv$ ]] && continue
        leftovers=$((leftovers + 1))
        if [ "$signal" = KILL ] && [ "$leftovers" -eq 1 ] && [[ $name =~ ^\.zlv[A-Za-z0-9]{6}$ ]] &&
            is_unrenamed_replacement "out/$name"; then
            between_link_and_rename=$((between_link_and_rename + 1))
        else
            echo "  left behind: out/$name"
            bad=1
        fi
    done
    for n in $numbers; do
        file=out/p$n.zlv
        if [ ! -e "$file" ]; then
            has_old "$n" && { echo "  $file vanished"; bad=1; }
        elif cmp -s "$file" "expected/p$n.zlv"; then
            new=$((new + 1))
        elif has_old "$n" && [ "$(cat "$file")" = "OLD $n" ]; then
            old=$((old + 1))
        else
            echo "  $file is neither its old content nor the expected bytes"
            bad=1
        fi
    done
    [ "$new" -gt 0 ] && [ "$new" -lt 48 ] && mid_batch=$((mid_batch + 1))
    return "$bad"
}

kill_at_random() {
    local signal=$1 delay_us pid
    fresh_outputs
    delay_us=$(((RANDOM * 32768 + RANDOM) % (batch_us + 1)))
    "$zlv" -q -d out in/* 2>/dev/null &
    pid=$!
    sleep "$((delay_us / 1000000)).$(printf '%06d' $((delay_us % 1000000)))"
    kill "-$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    check "$signal after $((delay_us / 1000)) ms" outputs_as_expected "$signal"
}

for _ in $(seq "$kills"); do kill_at_random KILL; done
for _ in $(seq 10); do kill_at_random TERM; done
for _ in $(seq 10); do kill_at_random INT; done
echo "$mid_batch of $((kills + 20)) kills landed mid-batch, $between_link_and_rename between a link and its rename"
finish zlvconvert_kill
