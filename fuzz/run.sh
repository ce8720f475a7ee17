#!/usr/bin/env bash
# Runs the zlvconvert fuzzer for SECONDS (default 300) under the programs'
# own bounds: 600 MB of memory and 10 s an input, at the default pixel limit.
# The corpus is seeded with tests/corpus/make_corpus.sh's pictures (the
# Debian source packages' samples, BMP variants, cut copies), the test
# fixtures' small pictures of every format and fuzz/regressions (inputs that
# once broke it, also replayed by zlvconvert_tests). Findings land in
# BUILD_DIR/findings as crash-*, oom-* and timeout-* files; the last lines of
# each worker's log there give the executions.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS] [JOBS]
#        fuzz/run.sh BUILD_DIR replay: runs each of fuzz/regressions once
#        under the same bounds, failing on any finding; the memory check the
#        unit tests cannot make.
# BUILD_DIR holds zlvconvert_fuzz (fuzz/CMakeLists.txt). The seeds also need
# the main build's tests/tools/zlvconvert_fixtures, taken from FIXTURES
# (default: build/native/tests/tools/zlvconvert_fixtures), and the unpacked
# sources under build/deps/src (scripts/windows-libraries.sh); without them
# those seeds are left out.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# clang and its sanitizer runtimes are not part of the main install.
"$here/../scripts/setup.sh" fuzz
build=$(cd "$1" && pwd)
seconds=${2:-300}
jobs=${3:-4}
# glib keeps its type system and loader modules until exit: not leaks of ours.
# A small quarantine keeps ASan's own hold on freed memory from counting
# against the memory bound; libFuzzer's malloc limit follows -rss_limit_mb,
# so one allocation of more than the bound is a finding at once.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:quarantine_size_mb=16
bounds=(-rss_limit_mb=600 -timeout=10)

if [ "$seconds" = replay ]; then
    exec "$build/zlvconvert_fuzz" "${bounds[@]}" "$here"/regressions/*
fi

fixtures=${FIXTURES:-$here/../build/native/tests/tools/zlvconvert_fixtures}
corpus=$build/corpus
mkdir -p "$corpus" "$build/findings"
if [ -x "$fixtures" ]; then
    "$fixtures" "$corpus" --seeds
else
    echo "no $fixtures: the fixtures' seeds are left out" >&2
fi
pictures=$build/corpus-pictures
if "$here/../tests/corpus/make_corpus.sh" "$pictures" >/dev/null; then
    cp "$pictures"/* "$corpus"/
else
    echo "no source pictures: make_corpus.sh's seeds are left out" >&2
fi
cp "$here"/regressions/* "$corpus"/
cd "$build/findings"
"$build/zlvconvert_fuzz" -max_total_time="$seconds" -max_len=262144 "${bounds[@]}" \
    -jobs="$jobs" -workers="$jobs" "$corpus"
