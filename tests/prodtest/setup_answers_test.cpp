// The answers file "ptest-input.txt". Runs on the simulator's fast clock, so
// the 10 s and 3 s pauses pass quickly while the program still sees them.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>

#include "answers_file.h"
#include "card_types.h"
#include "setup_io.h"
#include "sim_control.h"

namespace {

// ANSI clear-screen then cursor-home sequence; the program prints it before the banner whenever it
// redraws the screen.
const std::string kClear = "\33[2J\33[1;1H";
const std::string kBanner = "Tidewarden Production Test v2.09\n\n";
const std::string kManually = "         Please enter the desired values manually when prompted.\n";
// Full expected output for any file that cannot be parsed as a type word followed by a count: the
// error line, then the manual-entry hint.
const std::string kFlashDrive = " *ERROR* Could not read proper arguments from flash drive.\n" + kManually;

// Seconds on the clock the program sees.
double Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Seconds plus microseconds as a fraction, e.g. tv_sec 5 and tv_usec 250000 give 5.25.
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Fixture for ReadAnswersFile; it gets the scripted-stdin and capture helpers from ProdSetupTest.
class AnswersFileTest : public ProdSetupTest {
protected:
    // Reads the answers file; returns its result, the output and the seconds paused.
    int Read(std::string* out, double* seconds) {
        int result = 0;
        // Taken before Run so any pause inside ReadAnswersFile is counted in the elapsed seconds.
        const double start = Now();
        *out = Run("", [&] { result = ReadAnswersFile(); });
        *seconds = Now() - start;
        return result;
    }
};

// The three places written for one position must agree: the pointer into CardTypeTable, its index,
// and the controller's card row.
void ExpectEnteredType(int position, int row) {
    EXPECT_EQ(CardResults[position].enteredType, &CardTypeTable[row]) << "position " << position;
    EXPECT_EQ(CardResults[position].enteredTypeIndex, row) << "position " << position;
    EXPECT_EQ(Controllers[position].card, row) << "position " << position;
}

// A position past the count keeps a null type and card 0, which shows writing stopped at the
// count.
void ExpectUnwritten(int position) {
    EXPECT_EQ(CardResults[position].enteredType, nullptr) << "position " << position;
    EXPECT_EQ(Controllers[position].card, 0) << "position " << position;
}

// The upper bounds on a pause run on the clock's own pace: a busy host that is
// slow to run the test then adds no more than its own delay.
constexpr double kBoundSpeed = 1;

// "octa 3" first makes FindCardType print its match line, which comes before the screen clear.
// Then the banner and three INFO lines follow.
TEST_F(AnswersFileTest, TypeWordAndCountSelectTheFirstMatchingRow) {
    WriteAnswers("octa 3\n");
    std::string out;
    double seconds = 0;
    // Keeps the simulated clock at its own pace, so the upper bound below measures the program's
    // pause and not a sped-up clock.
    SimSpeedScope clock(kBoundSpeed);
    EXPECT_EQ(Read(&out, &seconds), 3);
    EXPECT_EQ(out, "\n 7 = 7310184 Hal octa (8P)" + kClear + kBanner +
                       " INFO: 3 cards specified.\n"
                       " INFO: Card type octa (#7) specified.\n"
                       " INFO: Program will now run automatically.\n");
    // The success pause is at least 3 s and stays below the 10 s error pause.
    EXPECT_GE(seconds, 3.0);
    EXPECT_LT(seconds, 10.0);
    // Positions 0 to 2 get row 7, and position 3 stays untouched.
    for (int position = 0; position < 3; ++position) ExpectEnteredType(position, 7);
    ExpectUnwritten(3);
}

// One answers file, the row its type text should select, and the count ReadAnswersFile should
// return.
struct MatchCase {
    const char* file;
    int row;
    int count;
};

class AnswersMatchTest : public AnswersFileTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(AnswersMatchTest, SelectsTheRowWhoseNameContainsTheText) {
    const MatchCase& c = GetParam();
    WriteAnswers(c.file);
    std::string out;
    double seconds = 0;
    EXPECT_EQ(Read(&out, &seconds), c.count);
    ExpectEnteredType(0, c.row);
    // The chosen row appears in the output as "(#row) specified.", e.g. "(#20) specified." for the
    // part-number case.
    EXPECT_NE(out.find("(#" + std::to_string(c.row) + ") specified."), std::string::npos) << out;
}

// "OCTA" lands on row 0 rather than row 7 because matching is case-sensitive. "RJ11 +1" reads as a
// count of 1 despite the plus sign. Tabs and blank padding are skipped, and words after the count
// are ignored.
INSTANTIATE_TEST_SUITE_P(
    Files, AnswersMatchTest,
    ::testing::Values(MatchCase{"OCTA 1", 0, 1},                      // case-sensitive
                      MatchCase{"7310226 2", 20, 2},                  // a part number
                      MatchCase{"7310128\n4\n", 11, 4},               // one item per line
                      MatchCase{"  Intf\t\t2 extra words 9\n", 11, 2},  // first interface row; rest ignored
                      MatchCase{"SMPTE 1", 8, 1}, MatchCase{"RJ11 +1", 10, 1}));

// 7310205 selects row 17. A count of 20 is returned as read, but only kMaxCards positions are
// filled.
TEST_F(AnswersFileTest, CountAbove16FillsSixteenPositionsAndIsReturnedAsRead) {
    WriteAnswers("7310205 20");
    std::string out;
    double seconds = 0;
    EXPECT_EQ(Read(&out, &seconds), 20);
    for (int position = 0; position < kMaxCards; ++position) ExpectEnteredType(position, 17);
    EXPECT_NE(out.find(" INFO: 20 cards specified.\n"), std::string::npos);
}

// Counts of 0 and -2 are still reported in the INFO line and returned, yet position 0 is left
// unwritten.
TEST_F(AnswersFileTest, ZeroOrNegativeCountIsReturnedUnchangedAndWritesNothing) {
    const struct {
        const char* file;
        int count;
    } cases[] = {{"octa 0", 0}, {"octa -2", -2}};
    for (const auto& c : cases) {
        WriteAnswers(c.file);
        std::string out;
        double seconds = 0;
        EXPECT_EQ(Read(&out, &seconds), c.count) << c.file;
        EXPECT_NE(out.find(" INFO: " + std::to_string(c.count) + " cards specified.\n"), std::string::npos);
        ExpectUnwritten(0);
    }
}

// An unusable answers file and the exact output it must produce.
struct ErrorCase {
    std::string file;
    std::string message;
};

class AnswersErrorTest : public AnswersFileTest, public ::testing::WithParamInterface<ErrorCase> {};

// Every unusable file returns -1, prints only its message, pauses at least 10 s and writes no
// position.
TEST_P(AnswersErrorTest, UnusableFileReportsPausesAndAsksForManualEntry) {
    WriteAnswers(GetParam().file);
    std::string out;
    double seconds = 0;
    EXPECT_EQ(Read(&out, &seconds), -1);
    EXPECT_EQ(out, GetParam().message);
    EXPECT_GE(seconds, 10.0);
    ExpectUnwritten(0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AnswersErrorTest,
    ::testing::Values(ErrorCase{"", kFlashDrive}, ErrorCase{"octa\n", kFlashDrive},
                      ErrorCase{"octa three", kFlashDrive}, ErrorCase{"   \n\n", kFlashDrive},
                      ErrorCase{"Octa 2", " *ERROR* card type 'Octa' not recognized\n" + kManually},
                      ErrorCase{"7310999 4", " *ERROR* card type '7310999' not recognized\n" + kManually}));

// No WriteAnswers call here, so no file exists. The result is -1 with no output and well under a
// second of pause.
TEST_F(AnswersFileTest, MissingFileFallsBackSilently) {
    std::string out;
    double seconds = 0;
    SimSpeedScope clock(kBoundSpeed);
    EXPECT_EQ(Read(&out, &seconds), -1);
    EXPECT_EQ(out, "");
    EXPECT_LT(seconds, 1.0);
}

// A 300-character word fails as unreadable input (the flash-drive error), not as an unrecognized
// type.
TEST_F(AnswersFileTest, WordLongerThan255CharactersIsNotATypeAndCount) {
    WriteAnswers(std::string(300, 'x') + " 2\n");
    std::string out;
    double seconds = 0;
    EXPECT_EQ(Read(&out, &seconds), -1);
    EXPECT_EQ(out, kFlashDrive);
}

// FindCardType returns the first row whose name contains the text and prints "\n row = name". With
// no match it returns -1 and prints nothing. "Zep" matches row 0 while "zep" matches nothing.
TEST(FindCardTypeTest, FirstRowInTableOrderWins) {
    struct Case {
        const char* text;
        int row;
    } cases[] = {{"octa", 7}, {"OCTA", 0}, {"Zep", 0}, {"Hal", 4},      {"7310240", 9},
                 {"Intf", 11}, {"DB25", 18}, {"32P", 17}, {"octa (8P)", 7}, {"zep", -1}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(FindCardType(c.text), c.row) << c.text;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.row < 0)
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, "\n " + std::to_string(c.row) + " = " + CardTypeTable[c.row].name);
    }
}

}  // namespace
