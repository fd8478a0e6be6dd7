# The fixture of the tidediag tests that run threads and requests inside the
# test binary on the simulator (diag_sim_fixture.h); included by each area
# that uses it.
include_guard(GLOBAL)
add_library(diag_sim_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/diag_sim_fixture.cpp)
target_include_directories(diag_sim_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(diag_sim_fixture PUBLIC diag_test_fixture diag_core tide_test_support gtest)
