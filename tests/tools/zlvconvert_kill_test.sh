#!/usr/bin/env bash
# Kills a zlvconvert batch at random moments (SIGKILL, and SIGTERM and SIGINT,
# which its handler must clean up after) and checks what the kill leaves: no
# temporary file in the output folder, and each output absent, as it was, or
# exactly what an uninterrupted run writes.
# The one exception is the documented one: replacing an existing output, the
# complete new file takes a temporary name just before it is renamed over the
# target (Linux: linked under it; Windows: unmarked for removal), and a
# SIGKILL between those two calls leaves that name. It is accepted only for
# a SIGKILL (under Wine a SIGTERM too), only once, and only holding exactly the new bytes of an output
# that still holds its old content. On Windows every output, new ones too,
# is moved into place from a temporary file, which is also unmarked from its
# creation to its mark, the next call: there the one accepted file may be
# the whole of a new output not yet there, or empty.
# On Linux it needs a folder with O_TMPFILE (ext4, xfs, btrfs, tmpfs): without
# it a SIGKILL can leave a named temporary file, which is what this test
# catches. With --wine it kills zlvconvert.exe under Wine (WINEPREFIX a ready
# prefix), whose temporary files the system removes when the process dies;
# Wine turns SIGINT into the console's Ctrl+C.
# On Linux, after a kill that left that name, the next batch into the folder
# must remove it and nothing else.
# Every wait has a deadline and says what it waited for: a killed or
# interrupted program must end, and one that does not fails the test.
# Usage: zlvconvert_kill_test.sh [--wine] ZLVCONVERT FIXTURE_MAKER [KILLS]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine=
[ "${1:-}" = --wine ] && { wine=1; shift; }
zlv=$1
make_fixtures=$2
kills=${3:-40}
work=$(mktemp -d /tmp/zlvconvert-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
if [ -n "$wine" ]; then
    export WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"
    [ -f "${WINEPREFIX:-}/system.reg" ] || { echo "WINEPREFIX is not a ready Wine prefix"; exit 1; }
    program=(wine "$zlv")
    timeout -k 5 120 wine "$make_fixtures" 'Z:'"${work//\//\\}" >/dev/null ||
        { echo "cannot make fixtures (or not within 120 s)"; exit 1; }
    sources=(quadrants_640x480.bmp quadrants_641x479.png card_99x77.png)
    temporary_name='^~zlv[0-9A-F]{8}\.tmp$'
else
    program=("$zlv")
    timeout -k 5 120 "$make_fixtures" "$work" || { echo "cannot make fixtures (or not within 120 s)"; exit 1; }
    sources=(photo.jpg picture.bmp picture.png)
    temporary_name='^\.zlv[A-Za-z0-9]{6}$'
fi
source "$here/cli_checks.sh"

# 48 inputs of three formats; every other output exists beforehand.
mkdir in expected
numbers=$(seq -w 1 48)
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
timeout -k 5 120 "${program[@]}" -q -d expected in/* 2>/dev/null ||
    { echo "the uninterrupted batch failed (or did not end within 120 s)"; exit 1; }
batch_us=$((($(date +%s%N) - start) / 1000))
echo "an uninterrupted batch takes $((batch_us / 1000)) ms"

mid_batch=0
between_link_and_rename=0
cleared_by_next_run=0
holds_old() { printf 'OLD %s' "$1" | cmp -s - "out/p$1.zlv"; }
# A temporary name left by a SIGKILL between link and rename: a whole new
# output whose target still holds its old content (on Windows, where a new
# output is moved into place too, or is not there yet).
is_unrenamed_replacement() {
    local temporary=$1 n
    for n in $numbers; do
        if { has_old "$n" && holds_old "$n"; } || { [ -n "$wine" ] && [ ! -e "out/p$n.zlv" ]; }; then
            cmp -s "$temporary" "expected/p$n.zlv" && return 0
        fi
    done
    return 1
}
# Under Wine a SIGTERM ends the process as TerminateProcess does, with no
# handler of ours: the same exception as a SIGKILL.
abrupt() { [ "$1" = KILL ] || { [ -n "$wine" ] && [ "$1" = TERM ]; }; }
outputs_as_expected() {
    local signal=$1 bad=0 name n file new=0 old=0 leftovers=0
    for name in $(ls -A out); do
        [[ $name =~ ^p[0-9][0-9]\.zlv$ ]] && continue
        leftovers=$((leftovers + 1))
        if abrupt "$signal" && [ "$leftovers" -eq 1 ] && [[ $name =~ $temporary_name ]] &&
            { is_unrenamed_replacement "out/$name" || { [ -n "$wine" ] && [ ! -s "out/$name" ]; }; }; then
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
        elif has_old "$n" && holds_old "$n"; then
            old=$((old + 1))
        else
            echo "  $file is neither its old content nor the expected bytes"
            bad=1
        fi
    done
    [ "$new" -gt 0 ] && [ "$new" -lt 48 ] && mid_batch=$((mid_batch + 1))
    return "$bad"
}

# A batch stopped once it has begun writing never reports success to the
# script that started it: status 0 means every output is written. (An
# interrupt that comes while Wine is still loading the program, before its
# handler is installed, ends it with Wine's status 0 and nothing written.)
success_means_finished() {
    local status=$1 n written=0 missing=
    [ "$status" -ne 0 ] && return 0
    for n in $numbers; do
        if cmp -s "out/p$n.zlv" "expected/p$n.zlv"; then
            written=$((written + 1))
        else
            missing=out/p$n.zlv
        fi
    done
    [ "$written" -eq 0 ] || [ -z "$missing" ] && return 0
    echo "  status 0 after $written outputs, but $missing is not written"
    return 1
}

# A killed or interrupted program ends: waits for it, up to end_within
# seconds (Wine's start included, on a busy 2-core machine), then names the
# signal it did not end after and kills it.
end_within=60
ended_late=0
ended() {
    local pid=$1 signal=$2 deadline=$((SECONDS + end_within))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "  zlvconvert did not end within $end_within s of SIG$signal"
            kill -KILL "$pid" 2>/dev/null
            ended_late=1
            return 1
        fi
        sleep 0.05
    done
}

# Wine's server closes a dead process's files, and so removes its marked
# temporary ones, a moment after the process has gone: waits until the
# folder holds what the check accepts, up to settle_within seconds, so that
# the check then reports what stayed.
settle_within=30
settled() {
    local signal=$1 deadline=$((SECONDS + settle_within))
    [ -n "$wine" ] || return 0
    until (outputs_as_expected "$signal") >/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 0
        sleep 0.05
    done
}

# The batch run again into the same folder removes the temporary name the
# kill left, touches nothing else, and writes every output.
next_run_clears() {
    local n
    timeout -k 5 120 "${program[@]}" -q -d out in/* 2>/dev/null ||
        { echo "  the next batch failed (or did not end within 120 s)"; return 1; }
    if ls -A out | grep -Eq "$temporary_name"; then
        echo "  the next batch left $(ls -A out | grep -E "$temporary_name" | tr '\n' ' ')"
        return 1
    fi
    for n in $numbers; do
        cmp -s "out/p$n.zlv" "expected/p$n.zlv" || { echo "  out/p$n.zlv is not the expected output after the next batch"; return 1; }
    done
    cleared_by_next_run=$((cleared_by_next_run + 1))
}

kill_at_random() {
    local signal=$1 delay_us pid status
    fresh_outputs
    delay_us=$(((RANDOM * 32768 + RANDOM) % (batch_us + 1)))
    "${program[@]}" -q -d out in/* 2>/dev/null &
    pid=$!
    sleep "$((delay_us / 1000000)).$(printf '%06d' $((delay_us % 1000000)))"
    kill "-$signal" "$pid" 2>/dev/null
    # (stderr: the shell's own note of a killed job.) A program that did not
    # end stops the test here, well within CTest's timeout.
    check "$signal after $((delay_us / 1000)) ms: the program ends" ended "$pid" "$signal" 2>/dev/null
    [ "$ended_late" = 0 ] || { wait "$pid" 2>/dev/null; finish zlvconvert_kill; exit 1; }
    status=0
    wait "$pid" 2>/dev/null || status=$?
    settled "$signal"
    check "$signal after $((delay_us / 1000)) ms" outputs_as_expected "$signal"
    check "$signal after $((delay_us / 1000)) ms: the status" success_means_finished "$status"
    if [ -z "$wine" ] && ls -A out | grep -Eq "$temporary_name"; then
        check "$signal after $((delay_us / 1000)) ms: the next batch clears what it left" next_run_clears
    fi
}

for _ in $(seq "$kills"); do kill_at_random KILL; done
for _ in $(seq 10); do kill_at_random TERM; done
for _ in $(seq 10); do kill_at_random INT; done
echo "$mid_batch of $((kills + 20)) kills landed mid-batch, $between_link_and_rename left the one unmarked or unrenamed temporary file"
[ -n "$wine" ] || echo "the next batch into the folder removed $cleared_by_next_run of those temporary files, and nothing else"
finish zlvconvert_kill
