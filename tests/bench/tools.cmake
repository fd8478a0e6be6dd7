# The bench tools: difference report, byte dumps, EEPROM clear and write, and
# the single-port loopback.
tide_add_gtest(NAME bench_data_diff_test
  SOURCES tools_data_diff_test.cpp
  LIBS bench_core)
tide_add_gtest(NAME bench_byte_format_test
  SOURCES tools_byte_format_test.cpp
  LIBS bench_core)
# The failure pauses (3 s and 5 s) run on a fast clock.
tide_add_gtest(NAME bench_eeprom_tools_test
  SOURCES tools_eeprom_test.cpp
  LIBS bench_core SIM SPEED 50)
# Blocks wait for their bytes on the simulator's clock (polls of 10 ms).
tide_add_gtest(NAME bench_single_port_loopback_test
  SOURCES tools_loopback_test.cpp
  LIBS bench_core SIM SPEED 20)
