# Port data, FIFO counts, interrupt events, EEPROM access, the test patterns
# and the built-in self-tests. Included from this folder's CMakeLists.txt.
set(TIDE_DATA_RACK ${CMAKE_CURRENT_SOURCE_DIR}/data_rack.json)

# Pure functions: no simulator.
foreach(profile diag prod)
  tide_add_gtest(NAME board_pattern_test_${profile}
    SOURCES pattern_test.cpp selftest_helpers_test.cpp
    LIBS board_${profile})
endforeach()

