#!/usr/bin/env bash
# scripts/coverage.sh [build-dir]: clang source coverage of the product code.
# Builds the tree with -fprofile-instr-generate -fcoverage-mapping (clang,
# release flags, default build-dir build/coverage), runs the whole suite in a
# private network namespace, merges the profiles and prints lines, functions
# and branches covered per folder. Stand-ins (sim/), tests (*_test.cc,
# tests/), benchmarks, fuzz targets and generated code are left out.
# Information only. REPORT_ONLY=1 prints the figures of the last run again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/coverage}
mkdir -p "$build"
build=$(cd "$build" && pwd)
flags="-fprofile-instr-generate -fcoverage-mapping"
if [ "${REPORT_ONLY:-0}" != 1 ]; then  # REPORT_ONLY=1: the figures of the last run again
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  -DZAV_BENCH=OFF -DZAV_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/profiles"
mkdir -p "$build/profiles"
export LLVM_PROFILE_FILE="$build/profiles/%p-%m.profraw"
unshare -n bash -c "ip link set lo up && ctest --test-dir '$build' -j ${JOBS:-8} --timeout 600" ||
  echo "coverage: some tests failed; the figures cover what ran" >&2
fi
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/merged.profdata"
objects=()
while IFS= read -r f; do objects+=(-object "$f"); done < <(
  find "$build" -type f \( -perm -u+x -o -name '*.so' \) ! -name '*.sh' ! -path '*/CMakeFiles/*' |
    while read -r f; do file -b "$f" | grep -q ELF && echo "$f"; done)
llvm-cov-14 export -summary-only -format=text -instr-profile="$build/merged.profdata" \
  "${objects[@]:1}" -ignore-filename-regex='(/sim/|_test\.cc|/tests/|/bench/|/fuzz/|/usr/|_fixture\.h|test_support\.h|/testdata/)' \
  > "$build/coverage.json"
python3 - "$build/coverage.json" "$PWD" <<'PY'
import collections, json, os, sys
data = json.load(open(sys.argv[1]))
root = sys.argv[2].rstrip('/') + '/'
sums = collections.defaultdict(lambda: [0, 0, 0, 0, 0, 0])
for f in data["data"][0]["files"]:
    name = os.path.normpath(f["filename"])
    if not name.startswith(root): continue
    rel = name[len(root):]
    if rel.startswith("build/"): continue  # generated code
    parts = rel.split('/')
    folder = '/'.join(parts[:2]) if parts[0] in ("platform", "hosts") and len(parts) > 2 else parts[0]
    s = f["summary"]
    for i, k in enumerate(("lines", "functions", "branches")):
        sums[folder][2 * i] += s[k]["covered"]
        sums[folder][2 * i + 1] += s[k]["count"]
def pct(c, n): return f"{100.0 * c / n:5.1f}% ({c}/{n})" if n else "    -"
print(f"{'folder':22} {'lines':>22} {'functions':>20} {'branches':>20}")
tot = [0] * 6
for folder in sorted(sums):
    v = sums[folder]
    tot = [a + b for a, b in zip(tot, v)]
    print(f"{folder:22} {pct(v[0], v[1]):>22} {pct(v[2], v[3]):>20} {pct(v[4], v[5]):>20}")
print(f"{'all':22} {pct(tot[0], tot[1]):>22} {pct(tot[2], tot[3]):>20} {pct(tot[4], tot[5]):>20}")
PY
