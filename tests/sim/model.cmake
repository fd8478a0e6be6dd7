# The device model, driven directly through HandleIoctl with records of
# driver_records.h and a clock the tests advance by hand: no preload, no sleeps.
file(GLOB TIDESIM_MODEL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/model_*_test.cpp)
tide_add_gtest(NAME sim_model_tests
  SOURCES ${TIDESIM_MODEL_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/model_fake_runtime.cpp
  LIBS tidesim_model
  TIMEOUT 60)
target_include_directories(sim_model_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/sim/model)
target_compile_definitions(sim_model_tests PRIVATE TIDESIM_RACKS_DIR="${PROJECT_SOURCE_DIR}/sim/racks")
