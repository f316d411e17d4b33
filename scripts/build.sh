#!/usr/bin/env bash
# scripts/build.sh [preset [target...]]: configure and build one preset
# (default: release), all of it or the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
cmake --preset "$preset" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
