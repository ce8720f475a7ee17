#!/usr/bin/env bash
# A batch's peak memory against its memory budget: zlvconvert -j 15 over 15
# copies of the costliest file it accepts (a 13376 x 13376 progressive JPEG
# in 4:4:4, whose coefficients take 1024 MB less 0.2, the whole default
# budget), and over 15 copies of a 96 MP progressive photo (290 MB each:
# three at once). Peak resident memory by /usr/bin/time, wall time by date.
# A benchmark, not a test: it prints figures and never fails.
#
# Usage: bench/memory_budget_bench.sh [ZLVCONVERT]
#   ZLVCONVERT: default dist/zlvconvert
#   ZELVANE_BENCH_DIR: where the pictures are made once and kept
#   (default /tmp/zelvane-bench, in budget/; about 1.2 GB of files)
#   ZELVANE_BUDGET_MB: the --memory-budget to run with (default 1024)
# Needs: imagemagick, libjpeg-turbo-progs, time, python3.
#
# Target: the peak at most the budget + 10 MB per worker.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zlv=$(realpath "${1:-$root/dist/zlvconvert}")
budget=${ZELVANE_BUDGET_MB:-1024}
[ -x "$zlv" ] || { echo "memory_budget_bench: no zlvconvert at $zlv"; exit 0; }
work=${ZELVANE_BENCH_DIR:-/tmp/zelvane-bench}/budget
mkdir -p "$work" || exit 0
cd "$work" || exit 0

# ImageMagick's resource policy stops at 128 MP: the large pictures are
# mirrored copies of a plasma, as in machine_limit_bench.sh.
if [ ! -f costliest.jpg ]; then
    echo "making the pictures (a few minutes) ..."
    convert -size 3344x3344 -seed 11 plasma:fractal -blur 0x1 -depth 8 quarter.ppm &&
        python3 "$root/bench/mirror_tiles.py" quarter.ppm half.ppm &&
        python3 "$root/bench/mirror_tiles.py" half.ppm whole.ppm &&
        cjpeg -quality 90 -sample 1x1 -progressive -outfile costliest.jpg whole.ppm
    convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 quarter.ppm &&
        python3 "$root/bench/mirror_tiles.py" quarter.ppm whole.ppm &&
        cjpeg -quality 90 -progressive -outfile photo96.jpg whole.ppm
    rm -f quarter.ppm half.ppm whole.ppm
fi
ls -l costliest.jpg photo96.jpg

# NAME FILE: 15 copies of FILE, converted by 15 workers under one budget.
run_batch() {
    rm -rf "in-$1" "out-$1"
    mkdir -p "in-$1" "out-$1"
    for i in $(seq -w 1 15); do cp "$2" "in-$1/$i.jpg"; done
    local start end peak
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "peak-$1.txt" "$zlv" -q -j 15 --memory-budget "$budget" -d "out-$1" "in-$1"/*.jpg \
        2>"log-$1.txt"
    end=$(date +%s.%N)
    peak=$(tail -1 "peak-$1.txt")
    python3 - "$1" "$peak" "$start" "$end" "$budget" "$(ls "out-$1" | wc -l)" <<'PY'
import sys
name, peak_kb, start, end, budget, done = sys.argv[1:]
peak = int(peak_kb) / 1024
bound = int(budget) + 10 * 15
print(f"{name}: 15 files, -j 15, budget {budget} MB: {done} converted in {float(end) - float(start):.1f} s, "
      f"peak {peak:.1f} MB (budget + 10 MB per worker: {bound} MB; {peak - int(budget):.1f} MB over the budget)")
PY
    rm -rf "in-$1" "out-$1"
}

run_batch costliest costliest.jpg
run_batch photo96 photo96.jpg
grep -v '^$' log-*.txt | head -5
exit 0
