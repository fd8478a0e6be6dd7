// The test summary: PASSED/FAILED lines, the sorted failure details, paging.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "setup_io.h"
#include "test_summary.h"

namespace {

// The screen clear printed before the banner; debug mode leaves it out.
const std::string kClear = "\33[2J\33[1;1H";
const std::string kBanner = "Tidewarden Production Test v2.09\n\n";
const std::string kDashes(80, '-');
const std::string kPrompt = " Press ENTER to see additional failure information: ";

class SummaryTest : public ProdSetupTest {
protected:
    // Card positions under test, given by their physical slots and entered rows.
    void Cards(const std::vector<std::pair<int, int>>& slotsAndRows) {
        // CardsFound equals CardsToTest, so every card asked for counts as found.
        CardsToTest = static_cast<int>(slotsAndRows.size());
        CardsFound = CardsToTest;
        for (int i = 0; i < CardsToTest; ++i) {
            // index equals position, so CardResultOf maps each controller to its own record.
            Controllers[i].index = i;
            Controllers[i].physical_slot = slotsAndRows[i].first;
            SetEnteredType(i, slotsAndRows[i].second);
        }
    }
    // Marks the card failed with the type that was entered for it.
    void Fail(int position, const char* reason) {
        MarkCardFailed(&CardResults[position], reason, CardResults[position].enteredType,
                       &Controllers[position]);
    }
};

// Lines come in slot order and show slot plus one: slots 3, 0, 5 print as 1, 4, 6 with the types
// of rows 7, 0 and 21. With no logged failures there is no details section, only the closing blank
// lines.
TEST_F(SummaryTest, AllPassedListsCardsBySlotWithoutFailureDetails) {
    Cards({{3, 0}, {0, 7}, {5, 21}});
    const std::string out = Run("", [] { PrintTestSummary(); });
    EXPECT_EQ(out, kClear + kBanner + kDashes + "\nTEST SUMMARY\n" +
                       "\n 1 - PASSED - 7310184 Hal octa (8P)"
                       "\n 4 - PASSED - 7310100 Zep OCTA (8P)"
                       "\n 6 - PASSED - 7310233 16P Surge DB25M Intf"
                       "\n\n" "\n\n");
}

TEST_F(SummaryTest, FailedCardWithoutRecordsGetsItsFailedLine) {
    Cards({{0, 1}, {1, 2}});
    Fail(1, "Could not find selected card");
    const std::string out = Run("", [] { PrintTestSummary(); });
    EXPECT_NE(out.find("\n 1 - PASSED - 7310107 Zep 32 port ext I/F"), std::string::npos) << out;
    EXPECT_NE(out.find("\n 2 - FAILED - 7310114 Zep 16 port ext I/F: Could not find selected card"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("FAILURE DETAILS"), std::string::npos) << out;
    // The result records end up sorted by card number.
    EXPECT_EQ(CardResults[0].status, 0);
    EXPECT_EQ(CardResults[1].cardNumber, 2);
}

// PASSED lines take the type from the controller's card (row 9 here), while FAILED lines take the
// name MarkCardFailed copied from row 4.
TEST_F(SummaryTest, PassedLinesNameTheControllersTypeFailedLinesTheRecordsTypeName) {
    Cards({{0, 0}, {1, 0}});
    Controllers[0].card = 9;  // tested as the RJ45 quad, whatever was entered
    Controllers[1].card = 9;
    MarkCardFailed(&CardResults[1], "IO Transfer Test Failed", &CardTypeTable[4], &Controllers[1]);
    const std::string out = Run("", [] { PrintTestSummary(); });
    EXPECT_NE(out.find("\n 1 - PASSED - 7310240 Hal quad (4P) RJ45"), std::string::npos) << out;
    EXPECT_NE(out.find("\n 2 - FAILED - 7310163 Hal 8 port ext I/F: IO Transfer Test Failed"),
              std::string::npos)
        << out;
}

// Slots 0 and 1 give card numbers 1 and 2, so a failed record numbered 9 matches neither card and
// its text never appears.
TEST_F(SummaryTest, FailedRecordMatchingNoCardChangesNothing) {
    Cards({{0, 0}, {1, 0}});
    CardResults[0].status = -1;
    CardResults[0].cardNumber = 9;  // no card is in physical slot 8
    strcpy(CardResults[0].typeName, "ghost");
    strcpy(CardResults[0].failureText, "ghost failure");
    const std::string out = Run("", [] { PrintTestSummary(); });
    EXPECT_EQ(CountOf(out, "PASSED"), 2) << out;
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
    EXPECT_EQ(out.find("ghost"), std::string::npos) << out;
}

// Both cards in slot 2 print as card 3, each with its own reason, and the slot-0 card passes.
TEST_F(SummaryTest, TwoFailedCardsReportedInOneSlotGetTwoFailedLines) {
    Cards({{2, 0}, {2, 1}, {0, 2}});
    Fail(0, "IO Transfer Test Failed");
    Fail(1, "Card memory test failed.");
    const std::string out = Run("", [] { PrintTestSummary(); });
    EXPECT_EQ(CountOf(out, "\n 3 - FAILED - "), 2) << out;
    EXPECT_EQ(CountOf(out, "IO Transfer Test Failed"), 1) << out;
    EXPECT_EQ(CountOf(out, "Card memory test failed."), 1) << out;
    EXPECT_EQ(CountOf(out, "PASSED"), 1) << out;
}

// The 99 characters include the leading newline: 15 for "\n 1 - FAILED - ", 39 N, 2 for ": ",
// which leaves 43 F.
TEST_F(SummaryTest, SummaryLineIsCutAt99Characters) {
    Cards({{0, 0}});
    CardResults[0].status = -1;
    CardResults[0].cardNumber = 1;
    memset(CardResults[0].typeName, 'N', 39);
    memset(CardResults[0].failureText, 'F', 99);
    const std::string out = Run("", [] { PrintTestSummary(); });
    std::string line = "\n 1 - FAILED - " + std::string(39, 'N') + ": " + std::string(99, 'F');
    line.resize(99);
    EXPECT_NE(out.find("TEST SUMMARY\n" + line + "\n\n"), std::string::npos) << out;
}

// Details sort by card, then port, and records with the same card and port keep the order they
// were logged in. LogFailure formats its message printf-style, so "%s" with "inactive" prints as
// DTR(inactive).
TEST_F(SummaryTest, FailureDetailsSortedByCardThenPortInLoggingOrder) {
    Cards({{1, 0}, {0, 0}});
    LogFailure(-1, 2, 3, "PORT I/O", "first of card 2 port 3");
    LogFailure(-1, 1, 7, "MODEM CTRL", "DTR(%s)->DSR failed", "inactive");
    LogFailure(-1, 2, 1, "INTERRUPT", "No Events Detected.");
    LogFailure(-1, 2, 3, "PORT I/O", "second of card 2 port 3");
    const std::string out = Run("", [] { PrintTestSummary(); });
    const std::string details = kDashes + "\nFAILURE DETAILS\n" + "\n CARD  PORT  TEST          ERROR\n" +
                                " 01    07    MODEM CTRL    DTR(inactive)->DSR failed\n" +
                                " 02    01    INTERRUPT     No Events Detected.\n" +
                                " 02    03    PORT I/O      first of card 2 port 3\n" +
                                " 02    03    PORT I/O      second of card 2 port 3\n" + "\n\n";
    EXPECT_EQ(out, kClear + kBanner + kDashes + "\nTEST SUMMARY\n" +
                       "\n 1 - PASSED - 7310100 Zep OCTA (8P)\n 2 - PASSED - 7310100 Zep OCTA (8P)\n\n" +
                       details);
    // The summary empties the log.
    EXPECT_EQ(Failures.count, 0);
    EXPECT_EQ(Failures.records[0].code, 0);
    EXPECT_EQ(Failures.records[3].message[0], '\0');
}

TEST_F(SummaryTest, ManyRecordsOfOneCardAndPortKeepTheirLoggingOrder) {
    // With debug mode on there are no pauses, so empty input is enough.
    DebugMode = 1;  // one long list without pauses
    Cards({{0, 0}, {1, 0}, {2, 0}});
    // The card cycles 3, 2, 1 and the port 2, 1, so every card and port pair gets records spread
    // across the whole run.
    for (int n = 0; n < 3000; ++n) LogFailure(-1, 3 - n % 3, 2 - n % 2, "PORT I/O", "seq %05d", n);
    const std::string out = Run("", [] { PrintTestSummary(); });
    std::istringstream lines(out);
    int lastCard = 0, lastPort = 0, lastSeq = -1, records = 0;
    for (std::string line; std::getline(lines, line);) {
        int card = 0, port = 0, seq = 0;
        if (sscanf(line.c_str(), " %d %d PORT I/O seq %d", &card, &port, &seq) != 3) continue;
        ++records;
        // Card numbers never drop, and within a card the port never drops.
        ASSERT_TRUE(card > lastCard || (card == lastCard && port >= lastPort)) << line;
        if (card == lastCard && port == lastPort) {
            // Within one card and port the sequence numbers rise, so the sort keeps the logging
            // order.
            ASSERT_GT(seq, lastSeq) << line;
        }
        lastCard = card, lastPort = port, lastSeq = seq;
    }
    EXPECT_EQ(records, 3000);
}

// With 2 cards the first screen holds 25 - 2 = 23 detail lines, then 30 per screen: 23 + 30 + 7 =
// 60.
TEST_F(SummaryTest, LongLogPausesAfterEachScreenOfThirtyLines) {
    Cards({{0, 0}, {1, 0}});
    for (int n = 1; n <= 60; ++n) LogFailure(-1, 1 + n % 2, n % 8 + 1, "PORT I/O", "failure number %d", n);
    // Two pauses, so two ENTERs; a third pause would run out of input.
    const std::string out = Run("\n\n", [] { PrintTestSummary(); });
    ASSERT_EQ(CountOf(out, kPrompt), 2) << out;
    const size_t first = out.find(kPrompt);
    const size_t second = out.find(kPrompt, first + 1);
    EXPECT_EQ(CountOf(out.substr(0, first), "failure number"), 23);
    EXPECT_EQ(CountOf(out.substr(first, second - first), "failure number"), 30);
    EXPECT_EQ(CountOf(out.substr(second), "failure number"), 7);
    // Each pause sits between blank lines.
    EXPECT_EQ(out.substr(first - 1, kPrompt.size() + 2), "\n" + kPrompt + "\n");
    EXPECT_EQ(Failures.count, 0);
}

// Five cards leave 20 lines before the first pause; the 21st record needs one ENTER.
TEST_F(SummaryTest, FirstPauseComesAfter25MinusCardsLines) {
    Cards({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    for (int n = 1; n <= 21; ++n) LogFailure(-1, 1, 1, "PORT I/O", "failure number %d", n);
    const std::string out = Run("\n", [] { PrintTestSummary(); });
    ASSERT_EQ(CountOf(out, kPrompt), 1) << out;
    EXPECT_EQ(CountOf(out.substr(0, out.find(kPrompt)), "failure number"), 20);
}

TEST_F(SummaryTest, DebugModeNeverPausesNorClears) {
    DebugMode = 1;
    Cards({{0, 0}, {1, 0}});
    for (int n = 1; n <= 100; ++n) LogFailure(-1, 1, 1, "PORT I/O", "failure number %d", n);
    const std::string out = Run("", [] { PrintTestSummary(); });  // no input: any prompt would end the run
    EXPECT_EQ(CountOf(out, kPrompt), 0);
    EXPECT_EQ(CountOf(out, "failure number"), 100);
    // The output must start with the banner itself.
    EXPECT_EQ(out.rfind(kBanner, 0), 0u) << "no screen clear in debug mode";
}

// EXPECT_EXIT runs the body in a child process, where the guard is disarmed so that ReadLine's
// exit at end of input gets through. One card and 40 records pass the first screen, so the prompt
// is reached; _exit(7) would give a different status if the summary returned instead.
TEST_F(SummaryTest, EndOfInputAtThePagingPromptEndsTheProgramWithStatusZero) {
    Cards({{0, 0}});
    for (int n = 1; n <= 40; ++n) LogFailure(-1, 1, 1, "PORT I/O", "failure number %d", n);
    ScriptStdin("");
    EXPECT_EXIT(
        {
            ArmExitGuard(false);
            PrintTestSummary();
            _exit(7);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

// Only cardNumber decides: -1 when it is below, 1 when above, 0 when equal, even if the status
// differs.
TEST(CompareCardResultsTest, OrdersByCardNumber) {
    CardResult a{}, b{};
    a.cardNumber = 1, b.cardNumber = 4;
    EXPECT_EQ(CompareCardResults(&a, &b), -1);
    EXPECT_EQ(CompareCardResults(&b, &a), 1);
    b.cardNumber = 1;
    b.status = -1;  // only the card number counts
    EXPECT_EQ(CompareCardResults(&a, &b), 0);
}

}  // namespace
