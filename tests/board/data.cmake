# Port data, FIFO counts, interrupt events, EEPROM access, the test patterns
# and the built-in self-tests. Included from this folder's CMakeLists.txt.
set(TIDE_DATA_RACK ${CMAKE_CURRENT_SOURCE_DIR}/data_rack.json)

# Pure functions: no simulator.
foreach(profile diag prod)
  tide_add_gtest(NAME board_pattern_test_${profile}
    SOURCES pattern_test.cpp selftest_helpers_test.cpp
    LIBS board_${profile})
endforeach()

# The status-byte rule against a stand-in driver defined in the test itself.
tide_add_gtest(NAME board_data_status_test
  SOURCES data_status_test.cpp
  LIBS board_diag)

# The requests and records, in every profile (the EEPROM area and the
# zero-for-success result differ).
foreach(profile IN LISTS TIDE_PROFILES)
  tide_add_gtest(NAME board_data_test_${profile}
    SOURCES data_port_test.cpp eeprom_test.cpp interrupt_event_test.cpp
    LIBS board_${profile}
    SIM RACK ${TIDE_DATA_RACK} SPEED 20)
endforeach()

# The self-tests: tidediag holds the loopback tests and the full memory test,
# tideprod the short memory test. They run at speed 1, never faster: a block
# must come back within 0.1056 s of virtual time, a deadline the test's own
# thread has to meet, and the internal loopback test of a two-ASIC board waits
# for 3072 blocks. A faster clock divides the host time each block is given
# (53 ms at speed 2), and a busy host that keeps the thread waiting that long
# once in those thousands of blocks fails a port; at speed 1 each block has
# 105 ms.
tide_add_gtest(NAME board_selftest_diag
  SOURCES selftest_loopback_test.cpp selftest_memory_test.cpp
  LIBS board_diag
  SIM RACK ${TIDE_DATA_RACK} SPEED 1)
tide_add_gtest(NAME board_selftest_prod
  SOURCES selftest_memory_test.cpp
  LIBS board_prod
  SIM RACK ${TIDE_DATA_RACK} SPEED 1)

# Several boards' short memory tests at once, as tideprod's card threads run them.
tide_add_gtest(NAME board_selftest_threads_prod
  SOURCES selftest_memory_threads_test.cpp
  LIBS board_prod
  SIM RACK ${TIDE_DATA_RACK} SPEED 1
  LABELS threaded)
