# The bench tools: difference report, byte dumps, EEPROM clear and write, and
# the single-port loopback.
if(TARGET bench_core)
  tide_add_gtest(NAME bench_data_diff_test
    SOURCES tools_data_diff_test.cpp
    LIBS bench_core)
  tide_add_gtest(NAME bench_byte_format_test
    SOURCES tools_byte_format_test.cpp
    LIBS bench_core)
endif()
