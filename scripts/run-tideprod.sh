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
source "$(dirname "$0")/run-on-rack.sh"
# No --rack: the launcher's own default rack, sim/racks/default.json.
tide_parse_options "$0 [--ask] [--speed X] [--rack FILE] [-- TIDEPROD-ARGS...]" --ask -- "$@"
tide_build_if_missing tideprod prodtest/tideprod

run="$tide_build/tideprod-run"
mkdir -p "$run"
if tide_has_flag --ask; then
  rm -f "$run/ptest-input.txt"
else
  cp "$tide_root/prodtest/run/ptest-input.txt" "$run/ptest-input.txt"
fi
tide_exec_on_rack "$run" prodtest/tideprod
