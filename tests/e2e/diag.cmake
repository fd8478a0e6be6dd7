# tidediag end to end.
tide_add_e2e(NAME e2e_tidediag PROGRAM tidediag DEFINE TIDEDIAG_PATH
  SOURCES diag_start_test.cpp diag_menu_test.cpp diag_end_test.cpp diag_debug_test.cpp
  SUITES DiagStartTest DiagRunScriptTest DiagProductMenuTest DiagPortMenuTest DiagEndTest
         DiagStressRunTest DiagDebugTest)
# The run script runs in the build directory's tidediag-run.
set_tests_properties(e2e_tidediag_DiagRunScriptTest PROPERTIES RESOURCE_LOCK tidediag_run_dir)
