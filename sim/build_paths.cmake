# The paths the simulator's sources are compiled with. The launcher, the
# preload libraries and tidesim-power have no defaults of their own: a source
# compiled without one of these definitions stops at build_paths.h, so every
# target that compiles them takes them from tidesim_path_definitions(). The
# tests take the same definitions from it, and the racks' paths from the
# variables below. Included from the top-level CMakeLists.txt, so that every
# folder sees the variables.

# The sample racks, and the one a launch uses when given none.
set(TIDESIM_RACKS_DIR ${PROJECT_SOURCE_DIR}/sim/racks)
set(TIDESIM_DEFAULT_RACK ${TIDESIM_RACKS_DIR}/default.json)

# Where the build puts the pieces a launch reaches by path (sim/power and
# sim/preload lay them out).
set(TIDESIM_PRELOAD_DIR ${CMAKE_BINARY_DIR}/sim/preload-dir)   # "<dir>/$LIB/tidesim-preload"
set(TIDESIM_POWER_COMMAND ${CMAKE_BINARY_DIR}/sim/tidesim-power)
set(TIDESIM_GUARD_DIR ${CMAKE_BINARY_DIR}/sim/guard-bin)       # restart command names -> tidesim-power
set(TIDESIM_LAUNCH_DIR ${CMAKE_BINARY_DIR}/sim/launch)         # the launch's settings are mounted here

# Each definition as NAME=value, the macro being TIDESIM_<NAME>. Kept as a
# global property so that the function gives the same values from any folder.
# An empty sanitizer runtime (no sanitizers) is a value too.
set_property(GLOBAL PROPERTY TIDESIM_PATHS
  DEFAULT_RACK=${TIDESIM_DEFAULT_RACK}
  PRELOAD_LIBRARY=$<TARGET_FILE:tidesim_preload>
  PRELOAD_DIR=${TIDESIM_PRELOAD_DIR}
  GUARD_DIR=${TIDESIM_GUARD_DIR}
  POWER_COMMAND=${TIDESIM_POWER_COMMAND}
  LAUNCH_DIR=${TIDESIM_LAUNCH_DIR}
  LAUNCH_SETTINGS=${TIDESIM_LAUNCH_DIR}/settings
  SANITIZER_RUNTIME=${TIDE_SANITIZER_RUNTIME})

# tidesim_path_definitions(TARGET <target> | FLAGS <var> [<NAME> <value>]...)
# TARGET: gives <target> every path as a private TIDESIM_<NAME>="value", and
# build_paths.h on its include path.
# FLAGS: sets <var> to the same as compiler arguments (-I and
# -DTIDESIM_<NAME>="value"), for a compile outside CMake's targets.
# A <NAME> <value> pair (GUARD_DIR <dir>, say) replaces the build's own value.
function(tidesim_path_definitions)
  get_property(paths GLOBAL PROPERTY TIDESIM_PATHS)
  set(names ${paths})
  list(TRANSFORM names REPLACE "=.*" "")
  cmake_parse_arguments(PARSE_ARGV 0 given "" "TARGET;FLAGS;${names}" "")
  if(given_UNPARSED_ARGUMENTS OR NOT (given_TARGET OR given_FLAGS))
    message(FATAL_ERROR "tidesim_path_definitions: TARGET <target> or FLAGS <var>, then <NAME> <value> pairs")
  endif()
  set(definitions "")
  foreach(path IN LISTS paths)
    string(REGEX REPLACE "=.*" "" name "${path}")
    string(REGEX REPLACE "^[^=]*=" "" value "${path}")
    if(DEFINED given_${name})
      set(value "${given_${name}}")
    endif()
    list(APPEND definitions "TIDESIM_${name}=\"${value}\"")
  endforeach()
  # build_paths.h, which stops a compile that lacks one, is in sim/.
  if(given_TARGET)
    target_compile_definitions(${given_TARGET} PRIVATE ${definitions})
    target_include_directories(${given_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/sim)
  else()
    list(TRANSFORM definitions PREPEND -D)
    set(${given_FLAGS} -I${PROJECT_SOURCE_DIR}/sim ${definitions} PARENT_SCOPE)
  endif()
endfunction()
