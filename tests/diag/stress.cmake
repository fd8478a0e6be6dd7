# The stress test: the stop key, the port threads inside the test binary,
# and the screen driven with raw keys on a pseudo-terminal.

# A check that must not wait runs on a thread of its own.
tide_add_gtest(NAME diag_stress_key_test
  SOURCES stress_key_test.cpp
  LIBS diag_core util LABELS threaded)

# Port threads stopped by a key written into standard input; the checks hold
# at any pace, so the thread checker runs this binary too.
tide_add_gtest(NAME diag_stress_threads_test
  SOURCES stress_threads_test.cpp
  LIBS diag_sim_fixture SIM SPEED 20 LABELS threaded)

# The port threads' pauses and dots on the trace.
tide_add_gtest(NAME diag_stress_pace_test
  SOURCES stress_pace_test.cpp
  LIBS diag_sim_fixture SIM SPEED 20 LABELS threaded)

# A stand-in for the menus around StressTest, run under the simulator on a
# pseudo-terminal by diag_stress_screen_test. It wraps pthread_create to see
# whether each thread is created with the keyboard already in raw mode.
add_executable(diag_stress_driver stress_driver.cpp)
target_link_libraries(diag_stress_driver PRIVATE diag_core)
target_link_options(diag_stress_driver PRIVATE -Wl,--wrap=pthread_create)

tide_add_gtest(NAME diag_stress_screen_test
  SOURCES stress_screen_test.cpp
  LIBS tide_program_run diag_test_fixture TIMEOUT 900)
target_compile_definitions(diag_stress_screen_test PRIVATE
  DIAG_STRESS_DRIVER="$<TARGET_FILE:diag_stress_driver>")
add_dependencies(diag_stress_screen_test diag_stress_driver tidesim)
set_tests_properties(diag_stress_screen_test PROPERTIES LABELS "sim;e2e")

# The benchmark of the stress test on four 32-port boards (a tool, not a
# timed test: the CTest check only shows that it runs).
add_executable(diag_stress_bench stress_bench.cpp)
target_link_libraries(diag_stress_bench PRIVATE tide_pty tide_test_support)
target_compile_definitions(diag_stress_bench PRIVATE DIAG_STRESS_DRIVER="$<TARGET_FILE:diag_stress_driver>")
add_dependencies(diag_stress_bench diag_stress_driver tidesim)
add_test(NAME diag_stress_bench_quick COMMAND diag_stress_bench --quick)
set_tests_properties(diag_stress_bench_quick PROPERTIES TIMEOUT 300 LABELS "sim")
