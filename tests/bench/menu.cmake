# Register windows, the ASIC memory test, start-up, configuration and the test menu.
tide_add_gtest(NAME bench_menu_register_window_test
  SOURCES menu_register_window_test.cpp
  LIBS bench_core)
tide_add_gtest(NAME bench_menu_asic_memory_test
  SOURCES menu_asic_memory_test.cpp
  LIBS bench_core SIM SPEED 20)
tide_add_gtest(NAME bench_menu_session_test
  SOURCES menu_session_test.cpp
  LIBS bench_core SIM SPEED 20)
# The threaded tests end their helper threads before the terminal is restored.
tide_add_gtest(NAME bench_menu_helper_threads_test
  SOURCES menu_helper_threads_test.cpp
  LIBS bench_core SIM SPEED 10 LABELS threaded)
