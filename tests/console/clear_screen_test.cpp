/*
 * Checks that ClearScreen writes the erase-display and cursor-home escape sequences with no
 * newline, and writes nothing while DebugMode is set; TearDown resets DebugMode.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clear_screen.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class ClearScreenTest : public ::testing::Test {
protected:
    void TearDown() override { DebugMode = 0; }
};

TEST_F(ClearScreenTest, PrintsEraseAndHomeWithoutNewline) {
    DebugMode = 0;
    CaptureStdout();
    ClearScreen();
    EXPECT_EQ(GetCapturedStdout(), "\x1b[2J\x1b[1;1H");
}

TEST_F(ClearScreenTest, PrintsNothingInDebugMode) {
    DebugMode = 1;
    CaptureStdout();
    ClearScreen();
    // Shows that capture worked and that nothing came before this text.
    printf("after");
    EXPECT_EQ(GetCapturedStdout(), "after");
}

}  // namespace
