#!/usr/bin/env bash
# Installs what is missing, builds everything for i386 and runs every test.
# Usage: scripts/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
# CTest shows only the failures' output: say why each skipped test did not run.
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     previous ~ /: Skipped$/ && !seen[name]++ { print "skipped: " name ": " $0 }
     { previous = $0 }' Testing/Temporary/LastTest.log
