#!/usr/bin/env bash
# Runs tideprod on the default simulated rack (two programmed 16-port boards),
# in a working directory of its own: build/tideprod-run (TIDE_BUILD_DIR
# chooses another build directory).
#
# Usage: scripts/run-tideprod.sh [--ask] [--speed X] [--rack FILE] [-- TIDEPROD-ARGS...]
#   --ask      no answers file: tideprod asks for the card count and types
#   --speed X  the simulator's clock factor (default 1: real time)
#   --rack F   another rack file (sim/racks/*.json)
# Builds what is missing first (installing the build's packages through
# scripts/setup.sh). The machine is never rebooted: the simulator answers
# tideprod's "reboot" itself and records it in the state directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TIDE_BUILD_DIR:-$root/build}"
run="$build/tideprod-run"
rack="$root/sim/racks/default.json"
speed=1
ask=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ask) ask=1 ;;
    --speed) speed="$2"; shift ;;
    --rack) rack=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    --) shift; args=("$@"); break ;;
    *) echo "usage: $0 [--ask] [--speed X] [--rack FILE] [-- TIDEPROD-ARGS...]" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -x "$build/prodtest/tideprod" ] || [ ! -x "$build/sim/tidesim" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target tideprod tidesim
fi

mkdir -p "$run"
if [ "$ask" = 1 ]; then
  rm -f "$run/ptest-input.txt"
else
  cp "$root/prodtest/run/ptest-input.txt" "$run/ptest-input.txt"
fi
cd "$run"
exec "$build/sim/tidesim" --rack "$rack" --state "$run/state" --speed "$speed" -- \
  "$build/prodtest/tideprod" "${args[@]+"${args[@]}"}"
