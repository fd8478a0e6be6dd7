# tidebench end to end.
tide_add_e2e(NAME e2e_tidebench PROGRAM tidebench DEFINE TIDEBENCH_PATH
  SOURCES bench_start_test.cpp bench_menu_test.cpp bench_eeprom_test.cpp bench_asic_memory_test.cpp
          bench_thread_test.cpp
  SUITES BenchStartTest BenchRunScriptTest BenchMenuTest BenchEepromTest BenchAsicMemoryTest BenchThreadTest)
# The run script builds into and runs in the build directory's tidebench-run.
set_tests_properties(e2e_tidebench_BenchRunScriptTest PROPERTIES RESOURCE_LOCK tidebench_run_dir)
