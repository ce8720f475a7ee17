#!/usr/bin/env bash
# A tree configured with its tests and then without them (scripts/test.sh,
# then scripts/run.sh) and one configured without them from the start: in
# both, ctest runs none of the tests it did not build, and fails, saying why.
# Usage: stale_tests_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d /tmp/zelvane-stale-XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../tools/cli_checks.sh"

configure() {
    local tree=$1 tests=$2
    timeout -k 5 240 cmake -S "$source" -B "$work/$tree" -DCMAKE_BUILD_TYPE=Release \
        -DZELVANE_BUILD_TESTS="$tests" -DZELVANE_DIST_DIR="$work/dist" >"$work/$tree.log" 2>&1 ||
        { echo "  configuring $tree with ZELVANE_BUILD_TESTS=$tests failed (or took over 240 s):"; tail -n 20 "$work/$tree.log"; return 1; }
}
only_the_sentinel() {
    local listed
    listed=$(ctest --test-dir "$work/$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
    [ "$listed" = tests_not_built ] || { echo "  ctest lists: $(echo "$listed" | head -n 5 | tr '\n' ' ')"; return 1; }
}
ctest_fails_saying_why() {
    local status=0
    ctest --test-dir "$work/$1" --output-on-failure >"$work/$1.ctest" 2>&1 || status=$?
    [ "$status" -ne 0 ] || { echo "  ctest passed:"; cat "$work/$1.ctest"; return 1; }
    has "The tests are not built in $work/$1 (ZELVANE_BUILD_TESTS=OFF" "$work/$1.ctest"
}

check "configured with the tests" configure switched ON
check "the same tree without them" configure switched OFF
check "after switching the tests off: only the failing test is listed" only_the_sentinel switched
check "after switching the tests off: ctest fails, saying why" ctest_fails_saying_why switched
check "configured without tests from the start" configure fresh OFF
check "without tests from the start: only the failing test is listed" only_the_sentinel fresh
check "without tests from the start: ctest fails, saying why" ctest_fails_saying_why fresh
finish scripts_no_stale_tests
