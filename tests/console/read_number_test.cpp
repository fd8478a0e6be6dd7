/*
 * Checks ReadNumber and ReadNumberDefault on scripted input. The scripts cover accepted formats,
 * range limits and empty lines, and count how often each prints its prompt. The first ask prints
 * nothing visible here; only a rejected line is followed by the prompt. So the prompt count equals
 * the number of rejected lines, and CountPrompts also ensures no other text was printed. Death
 * tests confirm that end of input while still asking exits with status 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_number.h"
#include "stdio_script.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct NumberCase {
    const char* name;
    std::string input;   // lines typed, in order
    int expected;        // the number returned
    int reprompts;       // rejected lines before it
};

// Counts how often text occurs in out; also checks nothing else was printed.
int CountPrompts(const std::string& out, const std::string& prompt) {
    // Searches from just past each match, so occurrences never overlap.
    int n = 0;
    for (size_t pos = 0; (pos = out.find(prompt, pos)) != std::string::npos; pos += prompt.size()) ++n;
    // If only prompts were printed, the output is exactly n copies; e.g. two 27-character "0-7"
    // prompts make 54 characters, and any extra text breaks the equality.
    EXPECT_EQ(out.size(), n * prompt.size()) << "unexpected output: " << out;
    return n;
}

// Maps a case name to a legal gtest parameter name, e.g. "octal 010 is 8" becomes
// "octal_010_is_8".
std::string Name(const char* text) {
    std::string n;
    for (char ch : std::string(text)) n += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

// ReadNumber(7). A rejected line is followed by "6", which is then returned.
class ReadNumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTable, AcceptsOnlyNumbersInRange) {
    const NumberCase& c = GetParam();
    ScopedExitGuard guard;
    ScriptStdin(c.input);
    CaptureStdout();
    int value = ReadNumber(7);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(CountPrompts(out, "Please enter a number 0-7: "), c.reprompts);
}

// Prefixes change the base: "0x7" and "0X7" give 7, and "010" is read as 8, which exceeds 7 and is
// rejected. "08" stops before the 8 and gives 0. "2abc" gives 2, while "99999999999" is rejected.
// The case "several rejections" prints four prompts before 1 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Max7, ReadNumberTable,
    ::testing::Values(NumberCase{"three", "3\n", 3, 0},
                      NumberCase{"leading blanks", "  5\n", 5, 0},
                      NumberCase{"hexadecimal", "0x7\n", 7, 0},
                      NumberCase{"upper case hexadecimal prefix", "0X7\n", 7, 0},
                      NumberCase{"octal 010 is 8", "010\n6\n", 6, 1},
                      NumberCase{"octal parse stops at 8", "08\n", 0, 0},
                      NumberCase{"trailing text ignored", "2abc\n", 2, 0},
                      NumberCase{"plus sign", "+4\n", 4, 0},
                      NumberCase{"zero", "0\n", 0, 0},
                      NumberCase{"the maximum itself", "7\n", 7, 0},
                      NumberCase{"negative", "-1\n6\n", 6, 1},
                      NumberCase{"above the maximum", "8\n6\n", 6, 1},
                      NumberCase{"not a number", "abc\n6\n", 6, 1},
                      NumberCase{"empty line", "\n6\n", 6, 1},
                      NumberCase{"lone blank", " \n6\n", 6, 1},
                      NumberCase{"overflowing number", "99999999999\n6\n", 6, 1},
                      NumberCase{"several rejections", "\nabc\n-3\n9\n1\n", 1, 4},
                      NumberCase{"a rejected number then no number", "9\nxyz\n5\n", 5, 2}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return Name(info.param.name); });

// ReadNumberDefault(32, 0); a rejected line is followed by "6".
class ReadNumberDefaultTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberDefaultTable, EmptyLineGivesTheDefault) {
    const NumberCase& c = GetParam();
    ScopedExitGuard guard;
    ScriptStdin(c.input);
    CaptureStdout();
    int value = ReadNumberDefault(32, 0);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(CountPrompts(out, "Please enter a number 0-32 [0]: "), c.reprompts);
}

// An empty line gives the default 0 at once, but a lone blank is not empty and is rejected. "33"
// is rejected, and the empty line after it then returns 0.
INSTANTIATE_TEST_SUITE_P(
    Max32Default0, ReadNumberDefaultTable,
    ::testing::Values(NumberCase{"empty line", "\n", 0, 0},
                      NumberCase{"lone blank is not empty", " \n6\n", 6, 1},
                      NumberCase{"in range", "32\n", 32, 0},
                      NumberCase{"hexadecimal", "0x20\n", 32, 0},
                      NumberCase{"above the maximum then empty", "33\n\n", 0, 1},
                      NumberCase{"negative", "-5\n6\n", 6, 1},
                      NumberCase{"not a number", "x\n6\n", 6, 1}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return Name(info.param.name); });

struct DefaultCase {
    int max;
    int def;
};

class OutOfRangeDefault : public ::testing::TestWithParam<DefaultCase> {};

// An empty line returns the default even when it lies outside 0..max (e.g. 115200 with max 512),
// and no prompt is printed.
TEST_P(OutOfRangeDefault, EmptyLineReturnsTheDefaultUnchanged) {
    ScopedExitGuard guard;
    ScriptStdin("\n");
    CaptureStdout();
    EXPECT_EQ(ReadNumberDefault(GetParam().max, GetParam().def), GetParam().def);
    EXPECT_EQ(GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Defaults, OutOfRangeDefault,
                         ::testing::Values(DefaultCase{7, 99}, DefaultCase{7, -1},
                                           DefaultCase{512, 115200}, DefaultCase{0, 2147483647}));

// 600 exceeds 512 and produces one prompt showing both numbers; the empty line that follows then
// returns the default 512.
TEST(ReadNumberDefault, RepromptShowsTheMaximumAndTheDefault) {
    ScopedExitGuard guard;
    ScriptStdin("600\n\n");
    CaptureStdout();
    EXPECT_EQ(ReadNumberDefault(512, 512), 512);
    EXPECT_EQ(GetCapturedStdout(), "Please enter a number 0-512 [512]: ");
}

// After "abc" is rejected, the next read meets end of input; the empty matcher leaves stderr
// unchecked.
TEST(ReadNumber, EndOfInputWhileAskingExitsWithStatusZero) {
    EXPECT_EXIT(
        {
            ScriptStdin("abc\n");
            ReadNumber(7);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ReadNumberDefault, EndOfInputWhileAskingExitsWithStatusZero) {
    EXPECT_EXIT(
        {
            ScriptStdin("");
            ReadNumberDefault(7, 3);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
