#!/usr/bin/env bash
# Runs tidebench on the simulator's one-board bench rack (sim/racks/bench-single.json:
# a programmed Zephyrin 32-port board with loopback plugs on every port), in a
# working directory of its own: build/tidebench-run (TIDE_BUILD_DIR chooses
# another build directory).
#
# Usage: scripts/run-tidebench.sh [--speed X] [--rack FILE] [-- TIDEBENCH-ARGS...]
#   --speed X  the simulator's clock factor (default 1: real time)
#   --rack F   another rack file (sim/racks/*.json)
# Builds what is missing first (installing the build's packages through
# scripts/setup.sh). The machine is never rebooted: the simulator answers
# tidebench's "reboot" itself and records it in the state directory.
set -euo pipefail
source "$(dirname "$0")/run-on-rack.sh"
tide_rack="$tide_root/sim/racks/bench-single.json"
tide_parse_options "$0 [--speed X] [--rack FILE] [-- TIDEBENCH-ARGS...]" -- "$@"
tide_build_if_missing tidebench bench/tidebench
tide_exec_on_rack "$tide_build/tidebench-run" bench/tidebench
