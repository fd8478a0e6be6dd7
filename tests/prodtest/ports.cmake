# Port loopback test, port threads and modem control test.
tide_add_gtest(NAME prod_ports_helpers_test
  SOURCES ports_helpers_test.cpp
  LIBS prodtest_core)

# Single-threaded loopback runs: their polling and time-out figures are checked
# on the virtual clock, and a block's 0.1 s limit is a real deadline, so they
# run at the clock's own pace: a busy host's scheduling delays stay inside it.
tide_add_gtest(NAME prod_ports_loopback_test
  SOURCES ports_loopback_test.cpp
  LIBS prodtest_core SIM SPEED 1)

tide_add_gtest(NAME prod_ports_modem_test
  SOURCES ports_modem_test.cpp
  LIBS prodtest_core SIM SPEED 20)

# Port threads: one port's passes, the groups of a card, the abort in debug mode.
# They expect exact records, and the blocks' time limits are real deadlines for
# the threads: at the clock's own pace the host's scheduling delays stay well
# inside them. (Under the thread checker a thread runs too slowly for these deadlines;
# prod_ports_race_test is the binary it checks.)
tide_add_gtest(NAME prod_ports_task_test
  SOURCES ports_task_test.cpp
  LIBS prodtest_core SIM SPEED 1)

tide_add_gtest(NAME prod_ports_threads_test
  SOURCES ports_threads_test.cpp
  LIBS prodtest_core SIM SPEED 1)

# Cards and port threads failing together, with checks that hold at any pace:
# the binary the thread checker runs for the shared log, results and counters.
tide_add_gtest(NAME prod_ports_race_test
  SOURCES ports_race_test.cpp
  LIBS prodtest_core SIM SPEED 4 LABELS threaded)

# The priority-byte compare, reached through a layer over the driver calls.
tide_add_gtest(NAME prod_ports_priority_test
  SOURCES ports_priority_test.cpp
  LIBS prodtest_core SIM SPEED 1)
