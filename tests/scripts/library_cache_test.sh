#!/usr/bin/env bash
# The picture libraries' builds (scripts/debian-source-packages.sh) with
# three small libraries of its own, "base", "user" built against base, and
# "alone": each built once its needs are, into the prefix; a second run takes
# them from the cache; a changed recipe rebuilds the library and what needs
# it; an entry whose files changed, or one left half-written, is built
# again; a failed build fails the run, builds nothing that needs it and
# leaves no entry.
# Usage: library_cache_test.sh SCRIPTS_DIR
# As the library scripts run it (their builds add errexit).
set -uo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/zelvane-library-cache-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
source "$scripts/../tests/tools/cli_checks.sh"

script=library_cache_test target=test deps=$work/deps logs=$work/logs sources=$work/sources
export ZELVANE_CACHE_DIR=$work/cache
source "$scripts/debian-source-packages.sh"
libraries=(
    "base   libbase.a"
    "user   libuser.a   base"
    "alone  libalone.a"
)
recipe_helpers=(install_library)
tool_versions() { echo "test tools 1"; }
builds=$work/builds.txt

# install_library NAME [pc]: its archive and, with pc, a pkg-config file
# naming the prefix.
install_library() {
    echo "$1" >>"$builds"
    mkdir -p "$prefix/lib/pkgconfig"
    echo "$1 $recipe_flag" >"$prefix/lib/lib$1.a"
    [ "${2:-}" != pc ] || echo "prefix=$prefix" >"$prefix/lib/pkgconfig/$1.pc"
    ln -sf "lib$1.a" "$prefix/lib/lib$1-1.a"
}
recipe_flag=-O2
build_base() { sleep 1; install_library base pc; }
build_alone() { install_library alone; }
# Built against base: base's files must be in its prefix already.
build_user() {
    [ -f "$prefix/lib/libbase.a" ] || { echo "base is not built yet" >&2; return 1; }
    install_library user pc
}

# run NAME: the three libraries into a new prefix; its output in NAME.out.
# Called outside check: the builds run with errexit, which a condition
# would switch off.
run() {
    prefix=$work/$1
    mkdir -p "$logs" "$prefix"
    : >"$builds"
    versions=([base]=1.0 [user]=2.0 [alone]=3.0)
    (set -e; trap 'for name in base user alone; do echo "${keys[$name]:-}" >"$work/$name.key"; done' EXIT
     build_libraries) >"$work/$1.out" 2>&1
}
built() { [ "$(sort "$builds" | tr '\n' ' ')" = "$1" ] || { echo "  built: $(sort "$builds" | tr '\n' ' '), not $1"; return 1; }; }
said() { grep -q "^$1 [0-9.]*: $2" "$work/$3.out" || { echo "  $1 not $2:"; cat "$work/$3.out"; return 1; }; }
# The entry of library $1 as the last run keyed it.
entry() { echo "$ZELVANE_CACHE_DIR/libraries/test/$1/$(cat "$work/$1.key")"; }

run first
check "the first run builds" test $? -eq 0
check "every library built once" built "alone base user "
check "the prefix holds them all" test -f "$work/first/lib/libuser.a" -a -f "$work/first/lib/libalone.a"
check "a pkg-config file names the prefix it is in" has "prefix=$work/first" "$work/first/lib/pkgconfig/user.pc"
check "alone did not wait for base" bash -c "grep -n . '$work/first.out' | grep -q '^1:alone'"

run second
check "the second run takes them from the cache" test $? -eq 0
check "nothing built" built ""
check "user cached" said user cached second
check "a cached pkg-config file names the new prefix" has "prefix=$work/second" "$work/second/lib/pkgconfig/user.pc"
check "a cached symbolic link is one still" test -L "$work/second/lib/libuser-1.a"

build_base() { sleep 1; install_library base pc; echo changed >/dev/null; }
run changed
check "a changed recipe" test $? -eq 0
check "rebuilds it and what needs it" built "base user "
check "alone still cached" said alone cached changed

echo tampered >>"$(entry alone)/files/lib/libalone.a"
run tampered
check "an entry whose file changed" test $? -eq 0
check "is built again" built "alone "
check "with its own bytes" has "alone -O2" "$work/tampered/lib/libalone.a"

rm "$(entry alone)/manifest"
run half
check "an entry without its manifest" test $? -eq 0
check "is built again" built "alone "

build_base() { echo "base's build broke" >&2; return 1; }
run failing
check "a failing build fails the run" test $? -ne 0
check "its log is shown" has "base's build broke" "$work/failing.out"
check "what needs it is not built" built ""
check "it leaves no entry" test ! -e "$(entry base)"
finish scripts_library_cache
