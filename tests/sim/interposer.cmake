# Tests of the preload library, launcher, clock and control API.
# tidesim_sim_test(<target>): the probe program's path, and the simulator's
# own build paths under the names its sources use (the tests read
# TIDESIM_DEFAULT_RACK, TIDESIM_PRELOAD_LIBRARY and TIDESIM_SANITIZER_RUNTIME;
# sim/build_paths.cmake).
function(tidesim_sim_test target)
  target_compile_definitions(${target} PRIVATE TIDESIM_PROBE="$<TARGET_FILE:interposer_probe>")
  tidesim_path_definitions(TARGET ${target})
endfunction()

# The program the launcher and clock tests run under tidesim.
add_executable(interposer_probe interposer_probe.cpp)
target_include_directories(interposer_probe PRIVATE ${PROJECT_SOURCE_DIR}/lib/board)

tide_add_gtest(NAME launcher_test SOURCES launcher_test.cpp TIMEOUT 60)
add_dependencies(launcher_test tidesim interposer_probe launch_sandbox)
target_compile_definitions(launcher_test PRIVATE LAUNCH_SANDBOX="$<TARGET_FILE:launch_sandbox>")

tide_add_gtest(NAME clock_test SOURCES clock_test.cpp SIM SPEED 50 TIMEOUT 60)
add_dependencies(clock_test interposer_probe)
target_include_directories(clock_test PRIVATE ${PROJECT_SOURCE_DIR}/sim/preload)

tide_add_gtest(NAME interposer_device_test SOURCES interposer_device_test.cpp SIM SPEED 20
               TIMEOUT 60)
target_include_directories(interposer_device_test PRIVATE ${PROJECT_SOURCE_DIR}/lib/board)

tide_add_gtest(NAME interposer_node_test SOURCES interposer_node_test.cpp SIM TIMEOUT 60)
target_include_directories(interposer_node_test PRIVATE ${PROJECT_SOURCE_DIR}/lib/board)

tide_add_gtest(NAME interposer_process_test SOURCES interposer_process_test.cpp SIM TIMEOUT 60)

tide_add_gtest(NAME interposer_threads_test SOURCES interposer_threads_test.cpp SIM SPEED 10
               LABELS threaded TIMEOUT 300)
target_include_directories(interposer_threads_test PRIVATE ${PROJECT_SOURCE_DIR}/lib/board)

foreach(t launcher_test clock_test interposer_device_test)
  tidesim_sim_test(${t})
endforeach()

# Timing program of the request path (not a test; see its header for the run command).
# The CTest check runs its short form, which shows only that it still runs and
# prints its figures: it judges no time.
add_executable(interposer_request_bench interposer_request_bench.cpp)
target_include_directories(interposer_request_bench PRIVATE ${PROJECT_SOURCE_DIR}/lib/board)
target_link_libraries(interposer_request_bench PRIVATE pthread dl)
add_test(NAME interposer_request_bench_quick
  COMMAND $<TARGET_FILE:tidesim> --rack ${TIDESIM_RACKS_DIR}/sixteen-boards.json --speed 1
          --state ${CMAKE_CURRENT_BINARY_DIR}/interposer_request_bench_quick.state
          -- $<TARGET_FILE:interposer_request_bench> --quick)
set_tests_properties(interposer_request_bench_quick PROPERTIES TIMEOUT 120 LABELS "sim")

# Restart and power-off requests from i386 and 64-bit programs.
add_executable(power_probe32 power_probe.c)
set(power_probe64 ${CMAKE_CURRENT_BINARY_DIR}/power_probe64)
add_custom_command(OUTPUT ${power_probe64}
  COMMAND ${CMAKE_C_COMPILER} -m64 -O1 -Wall -Wextra -Werror -o ${power_probe64}
          ${CMAKE_CURRENT_SOURCE_DIR}/power_probe.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/power_probe.c VERBATIM)
add_custom_target(power_probe64 ALL DEPENDS ${power_probe64})
tide_add_gtest(NAME power_test SOURCES power_test.cpp SIM TIMEOUT 120)
add_dependencies(power_test power_probe32 power_probe64 tidesim-power)
target_compile_definitions(power_test PRIVATE POWER_PROBE32="$<TARGET_FILE:power_probe32>"
  POWER_PROBE64="${power_probe64}")

tide_add_gtest(NAME power_command_test SOURCES power_command_test.cpp power_script_test.cpp
  launch_settings_test.cpp LIBS tidesim_power)

# What the launch guards, where its private namespace can be made and where
# not: the launcher in a sandbox that refuses namespaces or system-call
# filters, or covers the host's restart commands with a stub that only logs.
add_executable(launch_sandbox launch_sandbox.c)
target_link_libraries(launch_sandbox PRIVATE tidesim_power tidesim_filter)
# The launcher of a build whose answering command is missing: the same
# sources and the build's paths, except a power command that is never made
# and guard links to it.
set(no_answerer_dir ${CMAKE_CURRENT_BINARY_DIR}/no-answerer)
file(MAKE_DIRECTORY ${no_answerer_dir}/guard-bin)
file(CREATE_LINK ${no_answerer_dir}/tidesim-power ${no_answerer_dir}/guard-bin/reboot SYMBOLIC)
get_target_property(launcher_sources tidesim SOURCES)
list(TRANSFORM launcher_sources PREPEND ${PROJECT_SOURCE_DIR}/sim/launcher/ REGEX "^[^/]+$")
add_executable(tidesim_no_answerer ${launcher_sources})
target_link_libraries(tidesim_no_answerer PRIVATE tidesim_model tidesim_runtime tidesim_power
  tidesim_filter)
tidesim_path_definitions(TARGET tidesim_no_answerer GUARD_DIR ${no_answerer_dir}/guard-bin
  POWER_COMMAND ${no_answerer_dir}/tidesim-power)
tide_add_gtest(NAME launcher_guard_test SOURCES launcher_guard_test.cpp TIMEOUT 120)
add_dependencies(launcher_guard_test tidesim tidesim_no_answerer launch_sandbox power_probe32
  power_probe64 tidesim-power)
target_compile_definitions(launcher_guard_test PRIVATE
  LAUNCH_SANDBOX="$<TARGET_FILE:launch_sandbox>"
  TIDESIM_NO_ANSWERER="$<TARGET_FILE:tidesim_no_answerer>"
  TIDESIM_NO_ANSWERER_COMMAND="${no_answerer_dir}/tidesim-power"
  POWER_PROBE32="$<TARGET_FILE:power_probe32>"
  POWER_PROBE64="${power_probe64}")
tidesim_sim_test(launcher_guard_test)

# The launch's private namespace and the host's own command paths, run only
# inside the sandbox's namespace; skipped (with why) where none can be made.
tide_add_gtest(NAME launcher_namespace_test SOURCES launcher_namespace_test.cpp TIMEOUT 120)
add_dependencies(launcher_namespace_test tidesim launch_sandbox power_probe32 power_probe64 tidesim-power)
target_compile_definitions(launcher_namespace_test PRIVATE
  LAUNCH_SANDBOX="$<TARGET_FILE:launch_sandbox>"
  POWER_PROBE32="$<TARGET_FILE:power_probe32>"
  POWER_PROBE64="${power_probe64}")
tidesim_sim_test(launcher_namespace_test)
