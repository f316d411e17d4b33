#!/usr/bin/env bash
# The whole check: the test suite in the release build and under ASan+UBSan and
# TSan, the Debian package checked from a scratch root (release), every fuzz
# target for a bounded time, and every benchmark once.
# Exits non-zero on the first failure.
#   FUZZ_SECONDS  time per fuzz target (default 30)
#   PRESETS       test presets to run (default "release asan-ubsan tsan")
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
for preset in ${PRESETS:-release asan-ubsan tsan}; do
  echo "=== tests: $preset"
  bash scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    echo "=== package: build, unpack, sample host and Python example against it"
    bash scripts/package_check.sh
  fi
done

echo "=== fuzz"
bash scripts/build.sh fuzz fuzz_targets
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # fuzz/<target>.options: further libFuzzer flags of the target (one line).
  options=()
  [ -f "fuzz/$name.options" ] && read -r -a options <"fuzz/$name.options"
  echo "--- $name ${options[*]}"
  "$target" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${options[@]}" "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $name failed"; exit 1; }
done

echo "=== benchmarks"
bash scripts/bench.sh build/release
echo "=== all checks passed"
