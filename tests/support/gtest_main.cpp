// The main of every test binary. A test that cannot run on this machine
// skips (GTEST_SKIP, with why); GoogleTest would still end with 0 and CTest
// would count the binary as passed. Here a run in which nothing failed but
// something was skipped ends with TIDE_SKIP_RETURN_CODE, which every test is
// registered with (SKIP_RETURN_CODE, tests/CMakeLists.txt), so that CTest
// lists it as skipped. A failure anywhere still ends with 1 and fails the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (RUN_ALL_TESTS() != 0) return 1;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (unit.skipped_test_count() == 0) return 0;
    printf("%d test%s skipped on this machine: the test counts as skipped, not passed\n",
           unit.skipped_test_count(), unit.skipped_test_count() == 1 ? "" : "s");
    return TIDE_SKIP_RETURN_CODE;
}
