// The screen routines and the line prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag_fixture.h"
#include "prompts.h"
#include "screens.h"

namespace {

using ScreensTest = DiagTest;

// Box borders are 80 columns wide: a star on each side of 78 inner columns.
const std::string kStars(80, '*');
const std::string kBlankRow = "*" + std::string(78, ' ') + "*\n";

TEST_F(ScreensTest, ResetTerminalPrintsEscCAlsoInDebugMode) {
    // The output is the same whatever DebugMode is set to. The fixture resets it after the test.
    EXPECT_EQ(Run("", [] { ResetTerminal(); }), "\x1b" "c");
    DebugMode = 1;
    EXPECT_EQ(Run("", [] { ResetTerminal(); }), "\x1b" "c");
}

TEST_F(ScreensTest, TitleBoxPutsTheTitleOneColumnLeftOfCentre) {
    struct Case {
        const char* title;
        int left;
        int right;
    };
    // Worked example: "PRODUCT(s) INSTALLED" has 20 characters, so pad is 58, left is 58/2-1 = 28
    // and right is 30. The empty title gives 38 and 40.
    for (const Case& c : {Case{"PORT TEST", 33, 36}, Case{"PRODUCT(s) INSTALLED", 28, 30},
                          Case{"STRESS TEST", 32, 35}, Case{"", 38, 40}}) {
        SCOPED_TRACE(c.title);
        const std::string out = Run("", [&] { PrintTitleBox(c.title); });
        const std::string middle = "*" + std::string(c.left, ' ') + c.title + std::string(c.right, ' ') + "*\n";
        EXPECT_EQ(out, kStars + "\n" + kBlankRow + middle + kBlankRow + kStars + "\n");
        // 81 is the 80 columns plus the newline.
        EXPECT_EQ(middle.size(), 81u);
    }
}

TEST_F(ScreensTest, CardRowWithHeaderAndAlone) {
    InstallCard(0, 0x45);
    InstallCard(1, 0x67);
    InstalledCards[1].bus = 4;
    InstalledCards[1].slot = 6;
    InstalledCards[1].irq = 18;
    const std::string header = "CARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n";
    const std::string row = "2\tTidewarden Halcyon QUAD (4 PORT) RJ45\t\t04:06\t\t18\n";
    // ShowCardRow's second argument adds the header, and -1 selects no card, so (-1, 0) prints
    // nothing. Card index 1 is shown as 2, with bus and slot as two digits each.
    EXPECT_EQ(Run("", [] { ShowCardRow(-1, 1); }), header);
    EXPECT_EQ(Run("", [] { ShowCardRow(1, 1); }), header + row);
    EXPECT_EQ(Run("", [] { ShowCardRow(1, 0); }), row);
    EXPECT_EQ(Run("", [] { ShowCardRow(-1, 0); }), "");
}

TEST_F(ScreensTest, ReadLineBufKeepsSizeMinusOneCharactersAndDropsTheRestOfTheLine) {
    struct Case {
        int size;
        const char* input;
        const char* first;
    };
    const std::string longLine = std::string(100, 'x') + "\nnext\n";
    // Size 2 keeps one character and size 3 keeps two. The rest of the line is thrown away, so the
    // second read always gets "next". The 100-character line keeps 63 characters in a 64-byte
    // buffer.
    for (const Case& c : {Case{2, "\nnext\n", ""}, Case{2, "word\nnext\n", "w"}, Case{3, "123\nnext\n", "12"},
                          Case{3, "12\nnext\n", "12"}, Case{32, "2abc\nnext\n", "2abc"},
                          Case{64, longLine.c_str(), nullptr}}) {
        SCOPED_TRACE(c.input);
        std::string first, second;
        Run(c.input, [&] {
            char buffer[64];
            first = ReadLineBuf(buffer, c.size);
            second = ReadLineBuf(buffer, 64);
        });
        EXPECT_EQ(first, c.first ? c.first : std::string(63, 'x'));
        EXPECT_EQ(second, "next");
    }
}

TEST_F(ScreensTest, EnterPromptsPrintTheirTextAndTakeOneWholeLine) {
    std::string next;
    // The prompt takes the whole "some words" line, so the following read sees "after".
    std::string out = Run("some words\nafter\n", [&] {
        PromptViewResults();
        char buffer[8];
        next = ReadLineBuf(buffer, sizeof buffer);
    });
    EXPECT_EQ(out, "Use SHIFT + Page Up/Page Down to view results or press <ENTER> to continue: ");
    EXPECT_EQ(next, "after");

    out = Run("x\nafter\n", [&] {
        PromptContinue();
        char buffer[8];
        next = ReadLineBuf(buffer, sizeof buffer);
    });
    EXPECT_EQ(out, "Press <ENTER> to continue: ");
    EXPECT_EQ(next, "after");
}

// This writes to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
void MarkExitHandler() { fprintf(stderr, "exit handler ran\n"); }

TEST_F(ScreensTest, EndOfInputAtAPromptEndsWithStatusZeroThroughTheExitHandler) {
    // The guard that SetUp armed is switched off before the death tests run.
    ArmExitGuard(false);
    ScriptStdin("");
    EXPECT_EXIT(
        {
            atexit(MarkExitHandler);
            PromptContinue();
        },
        ::testing::ExitedWithCode(0), "exit handler ran");
    // A 3-byte buffer keeps "pa" from the last line, which has no newline. The next read then
    // meets end of input and exits with status 0 through the handler, so "not reached" is never
    // printed.
    ScriptStdin("partial");  // a last line without a newline is still an answer
    EXPECT_EXIT(
        {
            atexit(MarkExitHandler);
            char buffer[3];
            fprintf(stderr, "[%s]\n", ReadLineBuf(buffer, sizeof buffer));
            ReadLineBuf(buffer, sizeof buffer);
            fprintf(stderr, "not reached\n");
        },
        ::testing::ExitedWithCode(0), "\\[pa\\]\nexit handler ran");
}

}  // namespace
