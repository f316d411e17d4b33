#!/usr/bin/env bash
# The whole check: the test suite in the release build and under ASan+UBSan and
# TSan, the Debian packages checked (release: lintian clean, installed into and
# removed from a scratch root, examples built and run against them), the
# Windows build checked under Wine (tests/wine/run_cases.sh; when Wine is
# installed), every fuzz target for a bounded time, and every benchmark once.
# Exits non-zero on the first failure.
#   FUZZ_SECONDS  time per fuzz target (default 30)
#   PRESETS       test presets to run (default "release asan-ubsan tsan")
#   WINDOWS64     when set, the 64-bit Windows build is compiled as well
#   TEST_JOBS     tests run side by side (default twice the cores: most of
#                 them wait on sockets and child processes)
#   ZAV_BENCH_ROUNDS  rounds per benchmark measure (default 5 here)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
test_jobs=${TEST_JOBS:-$((2 * jobs))}
logs=$(mktemp -d)
# A step that fails while others run in the background waits for them:
# nothing the check started outlives it.
trap 'for p in "${bg_pids[@]}"; do wait "$p"; done; rm -rf "$logs"' EXIT

# The tests of one build run while the next one compiles: most tests wait on
# sockets and child processes and leave the cores idle, which the compiler
# fills. The compiler runs in the idle scheduling class (nice 19 where chrt is
# missing or refused), so that the tests get the CPU whenever they want it, as if the
# build were not there. A background step's output is shown when it ends.
bg_pids=()
bg_names=()
low=(nice -n 19)
chrt --idle 0 true 2>/dev/null && low=(chrt --idle 0)
# build <preset> [target...]: at the low priority while a step runs beside it.
build() {
  if [ ${#bg_pids[@]} -gt 0 ]; then
    "${low[@]}" bash scripts/build.sh "$@"
  else
    bash scripts/build.sh "$@"
  fi
}
start_bg() {
  local n=${#bg_pids[@]}
  bg_names+=("$1")
  shift
  "$@" >"$logs/bg$n.log" 2>&1 &
  bg_pids+=($!)
}
# Waits for every background step, in the order they started.
finish_bg() {
  local i rc failed=
  for i in "${!bg_pids[@]}"; do
    rc=0
    wait "${bg_pids[$i]}" || rc=$?
    cat "$logs/bg$i.log"
    [ "$rc" = 0 ] || { echo "${bg_names[$i]} failed"; failed=1; }
  done
  bg_pids=()
  bg_names=()
  [ -z "$failed" ] || exit 1
}
tests_of() {
  echo "=== tests: $1"
  ctest --preset "$1" -j "$test_jobs"
  if [ "$1" = release ]; then
    echo "=== packages: lintian, install into a scratch root, examples, removal"
    bash scripts/package_check.sh
  fi
}
for preset in ${PRESETS:-release asan-ubsan tsan}; do
  echo "=== build: $preset"
  build "$preset"
  finish_bg
  start_bg "the $preset tests" tests_of "$preset"
done

# The Windows build, checked under Wine against the Linux stand-ins (which the
# release build above made), when Wine is installed.
wine=
command -v wine >/dev/null && [ -d build/release/sim ] && wine=1
wine_cases() {
  echo "=== windows: the cases under Wine"
  bash tests/wine/run_cases.sh
}
if [ -n "$wine" ]; then
  echo "=== windows: build"
  build windows
  start_bg "the Wine cases" wine_cases
  if [ -n "${WINDOWS64:-}" ]; then
    echo "=== windows64: build (compile check)"
    build windows64
  fi
fi
echo "=== fuzz: build"
build fuzz fuzz_targets
finish_bg

echo "=== fuzz"
shopt -s nullglob
# Every target runs for FUZZ_SECONDS; as many run side by side as there are
# cores, each writing its report to a file shown when it ends.
fuzzlog=$logs/fuzz
mkdir "$fuzzlog"
fuzz_one() {
  local target=$1 name corpus seeds=() options=()
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # fuzz/<target>.options: further libFuzzer flags of the target (one line).
  [ -f "fuzz/$name.options" ] && read -r -a options <"fuzz/$name.options"
  local rc=0
  "$target" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${options[@]}" "$corpus" "${seeds[@]}" >"$fuzzlog/$name.log" 2>&1 ||
    rc=$?
  echo "$rc" >"$fuzzlog/$name.rc"
}
names=()
for target in build/fuzz/fuzz/*_fuzz; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
  names+=("$(basename "$target")")
done
wait
failed=
for name in "${names[@]}"; do
  echo "--- $name"
  tail -n 12 "$fuzzlog/$name.log"
  # A target that left no status did not run to its end.
  [ "$(cat "$fuzzlog/$name.rc" 2>/dev/null)" = 0 ] || { echo "fuzz target $name failed"; failed=1; }
done
[ -z "$failed" ] || exit 1

echo "=== benchmarks"
# Five rounds a measure (the fewest whose median the harness accepts) unless
# ZAV_BENCH_ROUNDS asks for more.
ZAV_BENCH_ROUNDS=${ZAV_BENCH_ROUNDS:-5} bash scripts/bench.sh build/release
echo "=== all checks passed"
