#!/usr/bin/env bash
# Runs the zlvconvert fuzzer for SECONDS (default 300) under the programs'
# own bounds: 600 MB of memory and 10 s an input, at the default pixel limit.
# It runs in fork mode with JOBS workers: a finding (a crash, an input past
# the memory or time bound) is written and the run goes on, and a seed that
# breaks the bounds is only a finding, not the end of every job. Inputs may
# be as long as the longest seed.
# The corpus is seeded with tests/corpus/make_corpus.sh's pictures (the
# Debian source packages' samples, BMP variants, cut copies), the test
# fixtures' small pictures of every format, fuzz/seeds (crafted headers the
# other seeds lack: WebP size claims, animations, chunks) and
# fuzz/regressions (inputs that once broke it, also replayed by
# zlvconvert_tests). Findings land in
# BUILD_DIR/findings as crash-*, oom-*, timeout-* and slow-unit-* files, and
# each is copied into fuzz/regressions as new-KIND-HASH: rename it after what
# it is and give it its expected outcome in the test that replays them
# (FuzzingFindsStayFixed), which fails until then.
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
cp "$here"/seeds/* "$here"/regressions/* "$corpus"/
longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
findings=$build/findings
cd "$findings"
"$build/zlvconvert_fuzz" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -max_len="$longest" -artifact_prefix="$findings/" "${bounds[@]}" \
    "$corpus" || true
shopt -s nullglob
for finding in "$findings"/crash-* "$findings"/oom-* "$findings"/timeout-* "$findings"/slow-unit-*; do
    name=$(basename "$finding")
    kind=${name%%-*}
    [ "$kind" = slow ] && kind=slow-unit
    target=$here/regressions/new-$kind-$(sha1sum "$finding" | cut -c1-12)
    if ! cmp -s "$finding" "$target"; then
        cp "$finding" "$target"
        echo "finding: $name -> fuzz/regressions/$(basename "$target")"
    fi
done
