#!/usr/bin/env bash
# scripts/bench.sh [build folder]: runs every benchmark program of a build
# (default build/release) and prints their lines, one per measure:
#   <name> <median ratio> min <min> max <max> target <target>
# and one per growth figure ("<name> <value> <unit>"). Ratios are our time over
# a baseline doing the same work, interleaved with it in the same run
# (bench/harness.h); target "-" marks a measure that has none.
#   ZAV_BENCH_ROUNDS  rounds per measure (at least 5, default 7)
# Exits non-zero when a benchmark fails its own checks (work not done), never
# because a figure misses its target.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
shopt -s nullglob
benches=("$dir"/bench/*_bench)
[ ${#benches[@]} -gt 0 ] || { echo "no benchmarks under $dir/bench (build the release preset)"; exit 1; }
status=0
for bench in "${benches[@]}"; do
  # Programs that listen take loopback addresses of their own per process.
  if ! "$bench"; then
    echo "benchmark $(basename "$bench") failed" >&2
    status=1
  fi
done
exit $status
