# Port I/O test, test-all-ports walk and internal board test, on the
# simulator. Nothing here waits on the host's clock: the 14-second waits run
# on the simulator's faster clock.

tide_add_gtest(NAME diag_io_port_test
  SOURCES io_port_test.cpp
  LIBS diag_sim_fixture SIM SPEED 10)

# The pauses, the wait clock, the dots and the read tries, on the trace.
tide_add_gtest(NAME diag_io_pace_test
  SOURCES io_pace_test.cpp
  LIBS diag_sim_fixture SIM SPEED 10)

tide_add_gtest(NAME diag_io_walk_test
  SOURCES io_walk_test.cpp io_board_test.cpp
  LIBS diag_sim_fixture SIM SPEED 10)
