# tideprod end to end.
tide_add_e2e(NAME e2e_tideprod PROGRAM tideprod DEFINE TIDEPROD_PATH
  SOURCES prod_start_test.cpp prod_pass_test.cpp prod_eeprom_test.cpp
          prod_interrupt_test.cpp prod_cycle_test.cpp prod_debug_test.cpp
  SUITES ProdStartTest ProdPassTest ProdRunScriptTest ProdEepromTest ProdInterruptTest
         ProdCycleTest ProdDebugTest)
# The run script builds into and runs in the build directory's tideprod-run.
set_tests_properties(e2e_tideprod_ProdRunScriptTest PROPERTIES RESOURCE_LOCK tideprod_run_dir)
