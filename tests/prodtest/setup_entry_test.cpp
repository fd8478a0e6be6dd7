// The operator's dialogue: card count, same-type question, card type prompts,
// the card type list and the ranged number input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "card_types.h"
#include "manual_entry.h"
#include "setup_io.h"

namespace {

// Same clear-screen sequence the answers-file tests expect before the banner.
const std::string kClear = "\33[2J\33[1;1H";
const std::string kBanner = "Tidewarden Production Test v2.09\n\n";

using EntryTest = ProdSetupTest;

void ExpectEnteredType(int position, int row) {
    EXPECT_EQ(CardResults[position].enteredType, &CardTypeTable[row]) << "position " << position;
    EXPECT_EQ(CardResults[position].enteredTypeIndex, row) << "position " << position;
    EXPECT_EQ(Controllers[position].card, row) << "position " << position;
}

// Unlike the answers-file version, this one also checks that the index stays 0.
void ExpectUnwritten(int position) {
    EXPECT_EQ(CardResults[position].enteredType, nullptr) << "position " << position;
    EXPECT_EQ(CardResults[position].enteredTypeIndex, 0) << "position " << position;
    EXPECT_EQ(Controllers[position].card, 0) << "position " << position;
}

// Name gives the generated test name. Input holds all typed lines, and reprompts is how many range
// messages the rejected answers must produce.
struct NumberCase {
    const char* name;
    int min, max, defaultValue;
    const char* input;
    int expected;
    int reprompts;
};

class ReadNumberInRangeTest : public ProdSetupTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberInRangeTest, AcceptsOnlyNumbersInRange) {
    const NumberCase& c = GetParam();
    int value = 0;
    // The caller is expected to print the first prompt, so the captured output holds only
    // reprompts.
    const std::string out = Run(c.input, [&] { value = ReadNumberInRange(c.min, c.max, c.defaultValue); });
    EXPECT_EQ(value, c.expected);
    std::ostringstream reprompt;
    // Each rejected answer prints this line once, e.g. "Please enter a number 1-4: ".
    reprompt << "Please enter a number " << c.min << "-" << c.max << ": ";
    std::string expected;
    for (int i = 0; i < c.reprompts; ++i) expected += reprompt.str();
    EXPECT_EQ(out, expected);
}

// "0x2" is read as hex 2. "010" is octal 8, outside 1-7, and is rejected before "07" is accepted.
// "  2abc" yields 2. With kNoDefault an empty line is rejected. A default of 0 outside 1-4 is
// still returned unchanged on an empty line.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadNumberInRangeTest,
    ::testing::Values(NumberCase{"EmptyTakesDefault", 1, 4, 4, "\n", 4, 0},
                      NumberCase{"Decimal", 1, 4, 4, "3\n", 3, 0},
                      NumberCase{"Hexadecimal", 1, 4, 4, "0x2\n", 2, 0},
                      NumberCase{"LeadingBlanksAndTrailingText", 1, 4, 4, "  2abc\n", 2, 0},
                      NumberCase{"OctalOutOfRange", 1, 7, 7, "010\n07\n", 7, 1},
                      NumberCase{"AboveRange", 1, 4, 4, "5\n1\n", 1, 1},
                      NumberCase{"BelowRangeAndNegative", 1, 4, 4, "0\n-3\n4\n", 4, 2},
                      NumberCase{"NotANumberKeepsTheRejectedValue", 1, 4, 4, "9\nabc\n2\n", 2, 2},
                      NumberCase{"EmptyWithoutDefault", 1, 22, kNoDefault, "\n\n22\n", 22, 2},
                      NumberCase{"DefaultOutsideRangeReturnedUnchanged", 1, 4, 0, "\n", 0, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// A typed answer and whether AskSameType should return 1 (yes) or 0 (no).
struct SameTypeCase {
    const char* answer;
    int expected;
};

class AskSameTypeTest : public ProdSetupTest, public ::testing::WithParamInterface<SameTypeCase> {};

// Only an empty answer, "y" or "yes" in any letter case count as yes. A leading space, "ye" or
// "yess" count as no.
TEST_P(AskSameTypeTest, YesOnlyForEmptyYAndYesInAnyCase) {
    int same = -1;
    const std::string out = Run(std::string(GetParam().answer) + "\n", [&] { same = AskSameType(); });
    EXPECT_EQ(same, GetParam().expected) << "answer '" << GetParam().answer << "'";
    // The prompt, with its two leading newlines, is the same whatever the answer.
    EXPECT_EQ(out, "\n\nAre all the cards the same type? Yes/No [Y]: ");
}

INSTANTIATE_TEST_SUITE_P(Answers, AskSameTypeTest,
                         ::testing::Values(SameTypeCase{"", 1}, SameTypeCase{"y", 1}, SameTypeCase{"Y", 1},
                                           SameTypeCase{"yes", 1}, SameTypeCase{"YES", 1},
                                           SameTypeCase{"yEs", 1}, SameTypeCase{"n", 0},
                                           SameTypeCase{"No", 0}, SameTypeCase{"ye", 0},
                                           SameTypeCase{"yess", 0}, SameTypeCase{" y", 0},
                                           SameTypeCase{"x", 0}));

// A header line plus 11 rows, each two 40-column halves: cards numbered 1-11 on the left and
// interfaces 12-22 on the right.
TEST_F(EntryTest, ListCardTypesPrintsTwelveLinesOfAtMost80Columns) {
    const std::string out = Run("", [] { ListCardTypes(); });
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u);
    ASSERT_EQ(out.back(), '\n');
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(lines[0], std::string("[CARDS]") + std::string(33, ' ') + "[INTERFACES]" + std::string(28, ' '));
    // Pads a cell to exactly 40 characters, the width of one half-line.
    auto column = [](const std::string& text) { return text + std::string(40 - text.size(), ' '); };
    EXPECT_EQ(lines[1], column(" 1 7310100 Zep OCTA (8P)") + column("12 7310128 16P DB9 Intf"));
    EXPECT_EQ(lines[11], column("11 7310247 Hal octa (8P) RJ11") + column("22 7310233 16P Surge DB25M Intf"));
}

// List numbers are row + 1, so entry 22 selects row 21. The empty answer has no default and is
// reprompted with 1-22. The screen is redrawn before the list and prompt.
TEST_F(EntryTest, PromptCardTypeShowsListThenPromptAndReprompts) {
    int row = -1;
    const std::string out = Run("\n22\n", [&] { row = PromptCardType("Enter card type for slot %d: ", 3); });
    EXPECT_EQ(row, 21);
    EXPECT_EQ(CardTypeTable[row].name, std::string("7310233 16P Surge DB25M Intf"));
    const std::string list = Run("", [] { ListCardTypes(); });
    EXPECT_EQ(out, kClear + kBanner + list + "\n\nEnter card type for slot 3: Please enter a number 1-22: ");
}

// An empty count takes the default CardsFound (4). An empty same-type answer means yes, so one
// type prompt fills all four positions; 8 selects row 7.
TEST_F(EntryTest, EmptyCountTestsAllCardsFoundOfOneType) {
    CardsFound = 4;
    int count = 0;
    const std::string out = Run("\n\n8\n", [&] { count = EnterCardsManually(); });
    EXPECT_EQ(count, 4);
    // rfind with start 0 matches only at the front, so this checks the output begins with this
    // exact dialogue.
    EXPECT_EQ(out.rfind(kClear + kBanner + "4 cards found.\n\nEnter the number of cards to test [4]: " +
                            "\n\nAre all the cards the same type? Yes/No [Y]: ",
                        0),
              0u)
        << out;
    EXPECT_EQ(CountOf(out, "Enter card type: "), 1);
    for (int position = 0; position < 4; ++position) ExpectEnteredType(position, 7);
    ExpectUnwritten(4);
}

TEST_F(EntryTest, HexCountAndOutOfRangeCount) {
    CardsFound = 4;
    int count = 0;
    // "0x2" gives count 2, "y" means one type, and entry 1 is row 0 for both positions.
    std::string out = Run("0x2\ny\n1\n", [&] { count = EnterCardsManually(); });
    EXPECT_EQ(count, 2);
    ExpectEnteredType(0, 0);
    ExpectEnteredType(1, 0);
    ExpectUnwritten(2);

    // 5 is outside 1-4 and is reprompted before 3 is accepted.
    out = Run("5\n3\n\n2\n", [&] { count = EnterCardsManually(); });
    EXPECT_EQ(count, 3);
    EXPECT_NE(out.find("Enter the number of cards to test [4]: Please enter a number 1-4: "),
              std::string::npos)
        << out;
}

// With one card found the count is still asked. 2 is rejected against 1-1, and the empty answer
// takes the default 1. Entry 11 selects row 10.
TEST_F(EntryTest, OneCardFoundStillAsksTheCountButNotTheSameTypeQuestion) {
    CardsFound = 1;
    int count = 0;
    const std::string out = Run("2\n\n11\n", [&] { count = EnterCardsManually(); });
    EXPECT_EQ(count, 1);
    EXPECT_NE(out.find("Enter the number of cards to test [1]: Please enter a number 1-1: "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Are all the cards"), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "Enter card type: "), 1);
    ExpectEnteredType(0, 10);
    ExpectUnwritten(1);
}

TEST_F(EntryTest, DifferentTypesArePromptedPerSlotNumberedFromOne) {
    CardsFound = 3;
    // The physical slots differ from positions, so prompts built from them would show 7-9 and fail
    // the counts below.
    for (int i = 0; i < 3; ++i) Controllers[i].physical_slot = 7 + i;  // slots shown are positions + 1
    int count = 0;
    // The empty count takes 3. "No" asks per slot, and entries 1, 12 and 22 map to rows 0, 11 and
    // 21.
    const std::string out = Run("\nNo\n1\n12\n22\n", [&] { count = EnterCardsManually(); });
    EXPECT_EQ(count, 3);
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(CountOf(out, "Enter card type for slot " + std::to_string(slot) + ": "), 1) << out;
    EXPECT_EQ(CountOf(out, "Enter card type for slot "), 3);
    EXPECT_EQ(out.find("Enter card type: "), std::string::npos);
    ExpectEnteredType(0, 0);
    ExpectEnteredType(1, 11);
    ExpectEnteredType(2, 21);
}

// Input ends after the count, so the same-type prompt reads end of input and the program must exit
// with status 0. The _exit(7) would run only if EnterCardsManually returned, failing the check.
TEST_F(EntryTest, EndOfInputAtAPromptEndsTheProgramWithStatusZero) {
    CardsFound = 2;
    ScriptStdin("2\n");
    EXPECT_EXIT(
        {
            ArmExitGuard(false);
            EnterCardsManually();
            _exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
