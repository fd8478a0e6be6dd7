# Card types, shared state, failure log and results screen.
tide_add_gtest(NAME bench_state_test
  SOURCES state_test.cpp
  LIBS bench_core)
# Messages logged from several threads at once.
tide_add_gtest(NAME bench_state_log_threads_test
  SOURCES state_log_threads_test.cpp
  LIBS bench_core
  LABELS threaded)
# The interrupt test pauses 200 ms a port: a fast clock.
tide_add_gtest(NAME bench_interrupt_test
  SOURCES state_interrupt_test.cpp
  LIBS bench_core SIM SPEED 50)
