// The product menu and the PORT TEST menu of the running program.
#include <gtest/gtest.h>

#include "diag_run.h"

namespace {

const std::string kReset = "\x1b" "c";
const std::string kHeader = "CARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n";

std::string Invalid(const std::string& answer) { return kReset + "\n\nInvalid selection: '" + answer + "'\n\n"; }

// Card numbers the driver was handed by each set-up of a card, in order.
std::vector<long long> SetCards(const DiagRun& run) {
    std::vector<long long> cards;
    for (const TraceRequest& r : run.Requests("ReqSetCard")) cards.push_back(r.value);
    return cards;
}

TEST(DiagProductMenuTest, AnswersChooseCardsRedrawOrAreRefused) {
    DiagRun run;
    run.WriteRack(E2eRack({{0x45}, {kQuad}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());

    // ENTER: card 1.
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, ""));
    ASSERT_TRUE(run.WaitFor(kHeader + "1\tTidewarden Zephyrin OCTA (8 PORT)\t\t", 30)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "b"));
    // Only the leading digits count: card 2.
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "2abc"));
    ASSERT_TRUE(run.WaitFor(kHeader + "2\tTidewarden Halcyon QUAD (4 PORT) RJ45\t\t", 30)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "B"));
    EXPECT_EQ(SetCards(run), (std::vector<long long>{0, 1}));

    // Refused answers: a reset screen with the answer quoted, the list again
    // without the title box.
    for (const char* answer : {"0", "3", "x", " 1"}) {
        ASSERT_TRUE(run.Answer(kDiagProductPrompt, answer));
        ASSERT_TRUE(run.WaitFor(Invalid(answer) + kHeader, 30)) << answer << "\n" << run.Out();
        EXPECT_EQ(run.pty.Pending().find("PRODUCT(s) INSTALLED"), std::string::npos);
    }
    // "b" redraws the whole menu.
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "b"));
    ASSERT_TRUE(run.WaitFor(kReset + std::string(80, '*'), 30)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "Q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Out(), "PRODUCT(s) INSTALLED"), 4) << "first, twice back from a card, one redraw";
    EXPECT_EQ(SetCards(run), (std::vector<long long>{0, 1}));
}

TEST(DiagProductMenuTest, SStartsTheStressTestInEitherCase) {
    DiagRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    for (const char* answer : {"s", "S"}) {
        ASSERT_TRUE(run.Answer(kDiagProductPrompt, answer));
        ASSERT_TRUE(run.WaitFor("STRESS TEST", 30)) << run.Out();
        ASSERT_TRUE(run.Answer("Enter 'B' to go back, or press <ENTER> to start test: ", "b"));
    }
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
}

TEST(DiagPortMenuTest, SinglePortTestsSetTheCardUpAgainAndRefuseOtherPorts) {
    DiagRun run;
    run.speed = 10;
    run.WriteRack(E2eRack({{0x45}, {0x43}}));  // card 2: 16 ports, connector left open
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "2"));
    ASSERT_TRUE(run.Answer(kDiagConnectorPrompt, "3"));
    for (const char* answer : {"0", "17", "x"}) {
        ASSERT_TRUE(run.Answer(kDiagPortPrompt, answer));
        ASSERT_TRUE(run.WaitFor(Invalid(answer) + "\n" + kHeader + "2\t", 30)) << answer << "\n" << run.Out();
    }
    EXPECT_EQ(SetCards(run), (std::vector<long long>{1})) << "an invalid answer does not set the card up";

    // The answer is read into 3 bytes: "123" is port 12.
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "123"));
    ASSERT_TRUE(run.WaitFor("\nINFO: Testing port 12 in mode RS232\n", 30)) << run.Out();
    ASSERT_TRUE(run.WaitFor("\nPASSED: Port 12 is fully functional.\n\n" + std::string(kDiagViewResults), 300))
        << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor("PORT TEST", 30)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kDiagPortPrompt, 30)) << run.Out();
    EXPECT_EQ(SetCards(run), (std::vector<long long>{1, 1}));
    // The DB25 connector chosen is the one tested: RI is checked.
    EXPECT_NE(run.Out().find("Modem Control: Test RTS(active  ) -> RI ... OK"), std::string::npos);

    // Back, and into the same card again: the connector is not asked twice.
    run.pty.TypeLine("b");
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "2"));
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "b"));
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Out(), kDiagConnectorPrompt), 1);
    EXPECT_EQ(SetCards(run), (std::vector<long long>{1, 1, 1}));
}

TEST(DiagPortMenuTest, AllPortsInternalTestAndACardThatNeverAsks) {
    DiagRun run;
    // The internal loopback test gives each block 0.1 s of the simulator's
    // clock, a real deadline: on a slow clock a busy host cannot eat it up.
    run.speed = 0.5;
    run.WriteRack(E2eRack({{0x40}}));  // row 1: RJ45, never asks
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "1"));
    // ENTER: the walk through all ports; going back returns to this menu.
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, ""));
    ASSERT_TRUE(run.WaitFor("TEST ALL PORTS", 30)) << run.Out();
    ASSERT_TRUE(run.Answer("Press 'B' to go back now otherwise press <ENTER> to start: ", "b"));
    ASSERT_TRUE(run.WaitFor("PORT TEST", 30)) << run.Out();
    // "i": the internal board test, then the product menu.
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "i"));
    ASSERT_TRUE(run.WaitFor("INTERNAL BOARD TEST", 30)) << run.Out();
    ASSERT_TRUE(run.WaitFor("\nInternal tests PASS\n\n", 600)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagViewResults, ""));
    ASSERT_TRUE(run.WaitFor("PRODUCT(s) INSTALLED", 30)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out().find("This is card has cable"), std::string::npos);
    EXPECT_EQ(Count(run.Out(), " PORT TEST "), 2) << "the menu on entry and after going back" << run.Out();
}

}  // namespace
