#!/usr/bin/env bash
# Builds Quaylink and runs the demo: the server on a virtual serial line with
# quaylink-term attached. Type HELP, DIR, QUIT.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
ensure_packages cmake make g++
cmake -S . -B build -DQUAYLINK_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(jobs_for_build)" --target quaylink quaylink-term >/dev/null
# Files fetched with DOWNLOAD land where the demo was started.
cd "$here"
exec "$root/build/quaylink-term" --demo "$@"
