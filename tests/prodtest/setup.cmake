# tideprod set-up: card types, answers file, operator entry, program state,
# failure log and test summary.
tide_add_gtest(NAME setup_state_test
  SOURCES setup_state_test.cpp
  LIBS prodtest_core)
tide_add_gtest(NAME setup_failure_log_test
  SOURCES setup_failure_log_test.cpp
  LIBS prodtest_core
  LABELS threaded)
tide_add_gtest(NAME setup_summary_test
  SOURCES setup_summary_test.cpp setup_io.cpp
  LIBS prodtest_core)
tide_add_gtest(NAME setup_entry_test
  SOURCES setup_entry_test.cpp setup_io.cpp
  LIBS prodtest_core)
# The answers file pauses 10 s and 3 s: run it on the simulator's fast clock.
tide_add_gtest(NAME setup_answers_test
  SOURCES setup_answers_test.cpp setup_io.cpp
  LIBS prodtest_core
  SIM SPEED 50)
