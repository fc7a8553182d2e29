#!/usr/bin/env bash
# Builds the Release binaries into build-bench/ (or $BENCH_BUILD_DIR), installs
# the anchors' tools from Debian when missing, and runs every benchmark.
#   bench/run.sh [--smoke]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages cmake make g++ "${BENCH_PACKAGES[@]}"
build="${BENCH_BUILD_DIR:-build-bench}"
jobs=$(jobs_for_build)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUAYLINK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target quaylink quaylink-term >/dev/null
exec python3 bench/bench.py --build "$build" "$@"
