#!/usr/bin/env bash
# Runs tidediag on the simulator's four-board rack (sim/racks/diag-four.json:
# one board per connector, loopback plugs on every port), in a working
# directory of its own: build/tidediag-run (TIDE_BUILD_DIR chooses another
# build directory).
#
# Usage: scripts/run-tidediag.sh [--speed X] [--rack FILE] [-- TIDEDIAG-ARGS...]
#   --speed X  the simulator's clock factor (default 1: real time)
#   --rack F   another rack file (sim/racks/*.json)
# Builds what is missing first (installing the build's packages through
# scripts/setup.sh).
set -euo pipefail
source "$(dirname "$0")/run-on-rack.sh"
tide_rack="$tide_root/sim/racks/diag-four.json"
tide_parse_options "$0 [--speed X] [--rack FILE] [-- TIDEDIAG-ARGS...]" -- "$@"
tide_build_if_missing tidediag diag/tidediag
tide_exec_on_rack "$tide_build/tidediag-run" diag/tidediag
