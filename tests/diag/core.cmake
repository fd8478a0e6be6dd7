# tidediag core: card types, program state, screens, prompts, connector
# question, failure log and summary.
tide_add_gtest(NAME diag_core_card_types_test
  SOURCES core_card_types_test.cpp
  LIBS diag_core)
tide_add_gtest(NAME diag_core_screens_test
  SOURCES core_screens_test.cpp
  LIBS diag_test_fixture)
tide_add_gtest(NAME diag_core_connector_test
  SOURCES core_connector_test.cpp
  LIBS diag_test_fixture)
# One test types its key from a second thread.
tide_add_gtest(NAME diag_core_failure_log_test
  SOURCES core_failure_log_test.cpp
  LIBS diag_test_fixture
  LABELS threaded)

# The summary's page pause on a real terminal, through diag_probe.
add_executable(diag_probe diag_probe.cpp)
target_link_libraries(diag_probe PRIVATE diag_core)
tide_add_gtest(NAME diag_core_summary_pty_test
  SOURCES core_summary_pty_test.cpp
  LIBS tide_pty)
target_compile_definitions(diag_core_summary_pty_test PRIVATE DIAG_PROBE="$<TARGET_FILE:diag_probe>")
add_dependencies(diag_core_summary_pty_test diag_probe)

# Modem control and port interrupt tests against the simulated boards.
tide_add_gtest(NAME diag_core_modem_test
  SOURCES core_modem_test.cpp
  LIBS diag_test_fixture
  SIM SPEED 20)
tide_add_gtest(NAME diag_core_interrupt_test
  SOURCES core_interrupt_test.cpp
  LIBS diag_test_fixture
  SIM SPEED 20)
tide_add_gtest(NAME diag_core_card_number_test
  SOURCES core_card_number_test.cpp
  LIBS diag_test_fixture)
