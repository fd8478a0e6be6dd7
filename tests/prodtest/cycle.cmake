# EEPROM stage, interrupt test, test cycle, card threads and start-up.
tide_add_gtest(NAME cycle_eeprom_images_test
  SOURCES cycle_eeprom_images_test.cpp
  LIBS prodtest_core)
tide_add_gtest(NAME cycle_id_check_test
  SOURCES cycle_id_check_test.cpp
  LIBS prodtest_core)
tide_add_gtest(NAME cycle_eeprom_stage_test
  SOURCES cycle_eeprom_stage_test.cpp
  LIBS prodtest_core SIM SPEED 50)
tide_add_gtest(NAME cycle_interrupt_test
  SOURCES cycle_interrupt_test.cpp
  LIBS prodtest_core SIM SPEED 50)
tide_add_gtest(NAME cycle_run_tests_test
  SOURCES cycle_run_tests_test.cpp
  LIBS prodtest_core SIM SPEED 20 LABELS threaded)
