# Sourced by the command-line tests: named checks that count passes and
# failures, and the assertions they are built from.
#   check NAME COMMAND...      passes when COMMAND succeeds; a failure prints NAME and stderr.txt
#   run EXPECTED_STATUS ARGS... runs the program under test ("${program[@]}" ARGS), stdout in
#                              stdout.txt, stderr in stderr.txt (lines matching $stderr_noise dropped)
#   has PATTERN FILE, same FILE1 FILE2
#   finish NAME                prints the counts; fails when any check failed
passed=0
failed=0
stderr_noise=${stderr_noise:-}

check() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
        [ -f stderr.txt ] && sed "s/^/  stderr: /" stderr.txt
    fi
}

run() {
    local expected=$1
    shift
    "${program[@]}" "$@" >stdout.txt 2>stderr.raw
    local status=$?
    if [ -n "$stderr_noise" ]; then grep -v -e "$stderr_noise" stderr.raw >stderr.txt; else mv stderr.raw stderr.txt; fi
    rm -f stderr.raw
    [ "$status" -eq "$expected" ] || { echo "  ${program[*]##*/} $*: exit $status, expected $expected"; return 1; }
}

has() { grep -q -e "$1" "$2" || { echo "  '$1' not in $2"; return 1; }; }
same() { cmp -s "$1" "$2" || { echo "  $1 differs from $2"; return 1; }; }

finish() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
