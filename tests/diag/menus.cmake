# tidediag menus: answers of the product and port menus, banner, notice and
# the debug argument. The running program is tested end to end
# (tests/e2e/diag.cmake).
tide_add_gtest(NAME diag_menus_test
  SOURCES menus_test.cpp
  LIBS diag_test_fixture)
