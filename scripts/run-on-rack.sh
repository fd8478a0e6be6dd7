# Shared by the run scripts (run-tideprod.sh, run-tidediag.sh,
# run-tidebench.sh): their common options, the build of what is missing, and
# the start of the program under the board simulator in a working directory of
# its own. Sourced, not run.
#
# After sourcing: tide_root (the source tree), tide_build (TIDE_BUILD_DIR or
# build/), and the settings the options fill: tide_speed, tide_rack (a
# script sets its default before parsing; left empty, the launcher's default
# rack is used), tide_args (the program's arguments, after --) and tide_flags
# (the script's own flags that were given).

tide_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tide_build="${TIDE_BUILD_DIR:-$tide_root/build}"
tide_speed=1
tide_rack=""
tide_args=()
tide_flags=()

# tide_parse_options USAGE [FLAG...] -- "$@": takes --speed X, --rack FILE,
# the flags named before "--", and the program's arguments after a "--" of
# the command line. Anything else prints the usage and exits with status 2.
tide_parse_options() {
  local usage="$1"
  shift
  local allowed=" "
  while [ "$1" != "--" ]; do
    allowed+="$1 "
    shift
  done
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --speed) tide_speed="$2"; shift ;;
      --rack) tide_rack=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
      --) shift; tide_args=("$@"); break ;;
      *)
        if [[ "$allowed" == *" $1 "* ]]; then
          tide_flags+=("$1")
        else
          echo "usage: $usage" >&2
          exit 2
        fi ;;
    esac
    shift
  done
}

# tide_has_flag FLAG: whether the command line gave FLAG.
tide_has_flag() {
  [[ " ${tide_flags[*]-} " == *" $1 "* ]]
}

# tide_build_if_missing TARGET BINARY: builds TARGET and the simulator (after
# installing the build's packages) when BINARY (relative to the build
# directory) or the simulator's launcher is not there yet.
tide_build_if_missing() {
  if [ ! -x "$tide_build/$2" ] || [ ! -x "$tide_build/sim/tidesim" ]; then
    bash "$tide_root/scripts/setup.sh"
    cmake -S "$tide_root" -B "$tide_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$tide_build" -j"$(nproc)" --target "$1" tidesim
  fi
}

# tide_exec_on_rack RUN_DIR BINARY: replaces the script by BINARY (relative to
# the build directory) under the simulator's launcher, in RUN_DIR, with the
# simulator's state in RUN_DIR/state, on tide_rack (the launcher's default
# rack when empty).
tide_exec_on_rack() {
  local rack=()
  [ -z "$tide_rack" ] || rack=(--rack "$tide_rack")
  mkdir -p "$1"
  cd "$1"
  exec "$tide_build/sim/tidesim" "${rack[@]+"${rack[@]}"}" --state "$1/state" --speed "$tide_speed" -- \
    "$tide_build/$2" "${tide_args[@]+"${tide_args[@]}"}"
}
