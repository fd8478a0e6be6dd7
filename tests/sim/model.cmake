# The device model, driven directly through HandleIoctl with records of
# driver_records.h and a clock the tests advance by hand: no preload, no sleeps.
tide_add_gtest(NAME sim_model_tests
  SOURCES
    model_data_faults_test.cpp model_eeprom_test.cpp model_faults_test.cpp
    model_interrupt_test.cpp model_line_test.cpp model_memtest_test.cpp model_modem_test.cpp
    model_node_calls_test.cpp model_plug_faults_test.cpp model_rack_test.cpp
    model_requests_test.cpp model_state_dir_test.cpp model_fake_runtime.cpp
  LIBS tidesim_model
  TIMEOUT 60)
target_include_directories(sim_model_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/sim/model)

# The model under many threads at once; CI also runs it under valgrind's DRD.
tide_add_gtest(NAME sim_model_concurrency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_concurrency.cpp ${CMAKE_CURRENT_LIST_DIR}/model_fake_runtime.cpp
  LIBS tidesim_model
  LABELS threaded
  TIMEOUT 120)
target_include_directories(sim_model_concurrency_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Timing of the model at the largest loads (figures in the output); the CTest
# check runs its short form so that it keeps working.
add_executable(sim_model_bench ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/model_fake_runtime.cpp)
target_include_directories(sim_model_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(sim_model_bench PRIVATE tidesim_model gtest pthread)
add_test(NAME sim_model_bench_quick COMMAND sim_model_bench --quick)
set_tests_properties(sim_model_bench_quick PROPERTIES TIMEOUT 60)
