#!/usr/bin/env bash
# The build and test scripts' phases (scripts/phases.sh): a phase starts once
# what it needs has passed, and not while it runs; a failed one fails the run
# with its log shown, and what needs it is not run, while the rest go on;
# the logs of phases side by side are shown whole, one after the other; what
# a phase leaves running is stopped; a stopped run stops its phases.
# Usage: phases_test.sh SCRIPTS_DIR
set -u
scripts=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/zelvane-phases-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$scripts/../tests/tools/cli_checks.sh"

# runner NAME: a script that runs the phases after its own lines (phase
# calls), its output in NAME.out and its status in NAME.status.
runner() {
    local name=$1
    { echo "root=$work/$name; source '$scripts/phases.sh'"; cat; echo run_phases; } >"$name.sh"
}
run_runner() {
    bash "$1.sh" >"$1.out" 2>&1
    echo $? >"$1.status"
}
status_is() { [ "$(cat "$1.status")" = "$2" ] || { echo "  $1 ended with $(cat "$1.status"), not $2:"; cat "$1.out"; return 1; }; }
# in_order FILE LINE... : each LINE is in FILE, after the one before it.
in_order() {
    local file=$1 line at previous=0
    shift
    for line in "$@"; do
        at=$(grep -nxF -- "$line" "$file" | head -n 1 | cut -d: -f1)
        [ -n "$at" ] && [ "$at" -gt "$previous" ] || { echo "  '$line' is not after line $previous of $file:"; cat "$file"; return 1; }
        previous=$at
    done
}

runner good <<'SCRIPT'
phase slow "" bash -c 'for i in 1 2 3; do echo "slow $i"; sleep 0.3; done; touch slow.done'
phase fast "" bash -c 'for i in 1 2 3; do echo "fast $i"; sleep 0.1; done'
phase after "slow" bash -c '[ -f slow.done ] && echo "after saw slow done"'
SCRIPT
(cd "$work" && run_runner good)
check "phases that pass pass the run" status_is good 0
check "a phase starts after what it needs" has "after saw slow done" good.out
check "the logs of phases side by side are not mixed" \
      in_order good.out "   fast 1" "   fast 2" "   fast 3" "   slow 1" "   slow 2" "   slow 3" "   after saw slow done"

runner failing <<'SCRIPT'
phase broken "" bash -c 'echo "the reason it broke"; exit 3'
phase needs-broken "broken" bash -c 'echo ran >needs-broken.ran'
phase other "" bash -c 'sleep 0.5; echo "other finished"'
SCRIPT
(cd "$work" && run_runner failing)
check "a failed phase fails the run" status_is failing 1
check "with its log" in_order failing.out "== broken: FAILED (exit 3 after 0 s), its log:" "   the reason it broke"
check "what needs it is not run" test ! -e needs-broken.ran
check "and says so" has "needs-broken: not run" failing.out
check "the others go on" has "other finished" failing.out

runner leftover <<'SCRIPT'
phase leaves "" bash -c 'sleep 300 & echo $! >leftover.pid'
SCRIPT
(cd "$work" && run_runner leftover)
# Gone, or a zombie no one has reaped yet (its parent has ended).
stopped() {
    local state
    state=$(ps -o stat= -p "$(cat "$1")")
    [ -z "$state" ] || [ "${state:0:1}" = Z ] || { echo "  process $(cat "$1") still runs"; kill "$(cat "$1")"; return 1; }
}
check "a phase's leftover process is stopped when it ends" stopped leftover.pid

runner stopped <<'SCRIPT'
phase long "" bash -c 'sleep 300 & echo $! >long-child.pid; wait'
SCRIPT
(cd "$work" && exec bash stopped.sh >stopped.out 2>&1) &
runner_pid=$!
for _ in $(seq 100); do [ -s long-child.pid ] && break; sleep 0.1; done
kill -TERM "$runner_pid"
wait "$runner_pid"
check "a stopped run" test -s long-child.pid
check "stops its phases' processes" stopped long-child.pid
finish scripts_phases
