#!/usr/bin/env bash
# Runs the zlvconvert fuzzer for SECONDS (default 300) on a corpus seeded with
# the test fixtures' small pictures and fuzz/regressions (inputs that once
# broke it, also run by zlvconvert_tests). Findings land in the corpus folder's
# crash-* files; the last lines of each worker's log give the executions.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS] [JOBS]
# BUILD_DIR holds zlvconvert_fuzz (fuzz/CMakeLists.txt) and, for the seeds,
# the main build's tests/tools/zlvconvert_fixtures under FIXTURES (default:
# build/native/tests/tools/zlvconvert_fixtures).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-300}
jobs=${3:-4}
fixtures=${FIXTURES:-$here/../build/native/tests/tools/zlvconvert_fixtures}
corpus=$build/corpus
mkdir -p "$corpus" "$build/findings"
"$fixtures" "$corpus" --seeds
cp "$here"/regressions/* "$corpus"/
cd "$build/findings"
# glib keeps its type system and loader modules until exit: not leaks of ours.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
"$build/zlvconvert_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -jobs="$jobs" -workers="$jobs" "$corpus"
