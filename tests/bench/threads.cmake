# Card, port and EEPROM dump threads; key monitor and statistics threads.
# One port's passes on the fast clock: block pauses, stops, the test length.
tide_add_gtest(NAME bench_port_thread_test
  SOURCES threads_port_test.cpp
  LIBS bench_core SIM SPEED 20)
# Its failing blocks: 10 s waits that run out, re-sends, short transfers.
tide_add_gtest(NAME bench_port_failure_test
  SOURCES threads_port_failure_test.cpp
  LIBS bench_core SIM SPEED 20)
tide_add_gtest(NAME bench_card_thread_test
  SOURCES threads_card_test.cpp
  LIBS bench_core SIM SPEED 20 LABELS threaded)
tide_add_gtest(NAME bench_key_monitor_test
  SOURCES threads_keys_test.cpp
  LIBS bench_core SIM SPEED 20 LABELS threaded)
# The statistics and key threads only sleep on the simulator's clock.
tide_add_gtest(NAME bench_statistics_test
  SOURCES threads_stats_test.cpp
  LIBS bench_core SIM SPEED 20 LABELS threaded)
# End to end on a pseudo-terminal: the threaded tests started and ended as the
# test menu does it, by a small driver program under the simulator's launcher.
add_executable(bench_threads_driver threads_driver.cpp threads_rig.cpp)
target_link_libraries(bench_threads_driver PRIVATE bench_core)
tide_add_gtest(NAME bench_threads_pty_test
  SOURCES threads_pty_test.cpp
  LIBS tide_program_run)
target_compile_definitions(bench_threads_pty_test PRIVATE
  BENCH_THREADS_DRIVER="$<TARGET_FILE:bench_threads_driver>")
add_dependencies(bench_threads_pty_test bench_threads_driver tidesim)
set_tests_properties(bench_threads_pty_test PROPERTIES LABELS "sim;e2e")
# The benchmark of the IO test on the largest rack (not a test; see its header).
# The CTest check runs its short form on the default rack, which shows only
# that it still runs and prints its figures: it judges no time.
add_executable(bench_threads_benchmark threads_benchmark.cpp threads_rig.cpp)
target_link_libraries(bench_threads_benchmark PRIVATE bench_core tide_test_support)
target_include_directories(bench_threads_benchmark PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_test(NAME bench_threads_benchmark_quick
  COMMAND $<TARGET_FILE:tidesim> --rack ${TIDESIM_DEFAULT_RACK} --speed 10
          --state ${CMAKE_CURRENT_BINARY_DIR}/bench_threads_benchmark_quick.state
          -- $<TARGET_FILE:bench_threads_benchmark> --quick)
set_tests_properties(bench_threads_benchmark_quick PROPERTIES TIMEOUT 120 LABELS "sim")
