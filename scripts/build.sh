#!/usr/bin/env bash
# scripts/build.sh [preset [target...]]: configure and build one preset
# (default: release), all of it or the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
# Compiler cache (where ccache is installed): paths relative to the checkout and
# the build folder left out of the hash, so two checkouts share their objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# On a miss the compiler runs once: the includes come from its dependency file
# (-MD) instead of a separate preprocessor run.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
cmake --preset "$preset" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
