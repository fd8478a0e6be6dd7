// The test cycle around the card threads: too many cards, mixed types, the
// interface ID check, a missing board, and the memory-test barrier.
#include <gtest/gtest.h>

#include "prod_racks.h"
#include "prod_run.h"

namespace {

const char* const kRerunPrompt = "Power off and remove units under test or press ENTER to rerun test: ";

TEST(ProdCycleTest, MoreCardsEnteredThanFoundRejectsThePass) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}, {kQuad}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 3\n");
    ASSERT_TRUE(run.Start());
    const char* const rejection =
        "ERROR\n\n3 cards specified for test, but only 2 cards found.\nTest aborted.\n\nPress ENTER to continue: ";
    ASSERT_TRUE(run.WaitFor(rejection, 30)) << run.Out();
    run.pty.TypeLine("");
    // The answers file is read again: the same rejection, never a test.
    ASSERT_TRUE(run.WaitFor(rejection, 30)) << run.Out();
    run.pty.CloseInput();
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out().find("Test time"), std::string::npos);
    EXPECT_EQ(run.Out().find("Checking EPROM"), std::string::npos);
}

TEST(ProdCycleTest, CardAndInterfaceTypesCannotBeMixed) {
    ProdRun run;
    run.WriteRack(E2eRack({{0x43}, {0x43}}));
    ASSERT_TRUE(run.Start());  // no answers file: the operator is asked
    ASSERT_TRUE(run.WaitFor("Enter the number of cards to test [2]: ", 30)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor("Are all the cards the same type? Yes/No [Y]: ", 30));
    run.pty.TypeLine("n");
    ASSERT_TRUE(run.WaitFor("Enter card type for slot 1: ", 30));
    run.pty.TypeLine("3");
    ASSERT_TRUE(run.WaitFor("Enter card type for slot 2: ", 30));
    run.pty.TypeLine("12");
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 60)) << run.Out();
    std::string out = run.Out().substr(run.Out().find("Enter card type for slot 2: "));
    // The cycle's banner, then the warning as a line of its own (its text ends
    // in a newline, the line adds the blank one), then straight to the test time.
    EXPECT_NE(out.find("\33[2J\33[1;1HTidewarden Production Test v2.09\n\n"
                       "\n\n WARNING: You cannot mix CARD and INTERFACE Tests.\n"
                       "Please rerun the test or quit when prompted.\n"
                       "\n"
                       "Test time: "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("TEST SUMMARY"), std::string::npos);
    EXPECT_EQ(out.find("Checking"), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
    for (const TraceRequest& r : run.Trace()) EXPECT_NE(r.req, "ReqPciFindDevice");
}

TEST(ProdCycleTest, InterfaceTypeOnAnotherHostIsCorrectedThenNotFound) {
    // A 16-port interface type (host id 0x43) entered for a 32-port host (0x41).
    ProdRun run;
    run.WriteRack(E2eRack({{0x41, "standard", R"(, "physical_slot": 4)"}}));
    run.WriteAnswers("7310128 1\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 120)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find("\n Found 1 cards in system - Checking IDs - Please Wait.\n"
                       " Controller 1 Configuration Check = CORRECTED\n"
                       " Device ID                            = 41\n"
                       " Slot                                 = 4\n"
                       "\n\n WARNING: A card detected in system was not of the proper type. The program\n"
                       " has auto-corrected itself. Please the check card(s) after this test cycle has finished.\n\n"),
              std::string::npos)
        << out;
    // The card thread takes the type as entered and does not find it.
    EXPECT_NE(out.find("\n\n *********** ERROR ***********\n"
                       " Card [7310128 16P DB9 Intf] at controller slot 5 (index = 1|result = -1) not found.\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n 5 - FAILED - 7310128 16P DB9 Intf: Could not find selected card"), std::string::npos);
    EXPECT_EQ(out.find("Interface test for card"), std::string::npos);
    // The 5 s pause after the warning: nothing reaches the driver in between.
    std::vector<TraceRequest> trace = run.Trace();
    for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i].req != "ReqPciFindDevice") continue;
        EXPECT_GE(trace[i].t - trace[i - 1].t, 3000000LL + 5000000LL);  // answers pause + warning pause
        EXPECT_EQ(trace[i].Get("deviceId"), "67");  // 0x43
    }
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

TEST(ProdCycleTest, MatchingInterfaceHostIsCheckedOk) {
    ProdRun run;
    run.WriteRack(E2eRack({{0x43}, {0x43}}));
    run.WriteAnswers("7310156 1\n");  // 4-port interface on a 16-port host; one of two boards
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 120)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" Controller 1 Configuration Check = OK\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Controller 2"), std::string::npos);  // only the positions under test
    EXPECT_NE(out.find(" Interface test for card 1 started.\n"), std::string::npos);
    EXPECT_NE(out.find("\n 1 - PASSED - 7310156 4P DB9 Intf\n"), std::string::npos);
    EXPECT_EQ(out.find("Interrupt test"), std::string::npos);
    EXPECT_EQ(out.find("Memory test"), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

TEST(ProdCycleTest, BoardMissingAtItsIndexFailsOnlyThatCard) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}, {0x43}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" Card [" + std::string(kQuadName) + "] at controller slot 2 (index = 2|result = -1) not found.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n 1 - PASSED - " + std::string(kQuadName) + "\n 2 - FAILED - " + kQuadName +
                       ": Could not find selected card\n"),
              std::string::npos);
    EXPECT_NE(out.find(" I/O test finished for card 1.\n"), std::string::npos);
    EXPECT_EQ(out.find("Memory test started for card 2."), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

TEST(ProdCycleTest, MemoryTestsEndingApartMeetAtTheBarrier) {
    // Board 0's memory test takes 1 s (64 requests of 15.625 ms), board 1's
    // 3 s: they overlap, and end 2 s apart.
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad, "standard", R"(, "faults": [{"req": "ReqAsicMemTest", "delayUs": 15625}])"},
                           {kQuad, "standard", R"(, "faults": [{"req": "ReqAsicMemTest", "delayUs": 46875}])"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    long long memEnd[2] = {0, 0}, firstData[2] = {0, 0};
    for (const TraceRequest& r : run.Trace()) {
        if (r.ctl < 0 || r.ctl > 1) continue;
        if (r.req == "ReqAsicMemTest") memEnd[r.ctl] = r.t;
        if (r.req == "ReqWriteData" && firstData[r.ctl] == 0) firstData[r.ctl] = r.t;
    }
    ASSERT_GT(memEnd[0], 0);
    ASSERT_GT(memEnd[1], 0);
    EXPECT_GE(memEnd[1] - memEnd[0], 1000000);  // the memory tests end well apart (about 2 s)
    EXPECT_GE(firstData[0], memEnd[1]);          // card 1 waited for card 2
    // and went on soon after: its reset after the barrier comes within the
    // last request's 47 ms and one 100 ms poll of the barrier; the bound
    // leaves a busy host more than 0.4 s to wake the two threads.
    long long resetAfter = 0;
    for (const TraceRequest& r : run.Trace())
        if (r.ctl == 0 && r.req == "ReqChannelCommand" && r.cmd == 33 && r.t > memEnd[1]) {
            resetAfter = r.t;
            break;
        }
    ASSERT_GT(resetAfter, 0);
    EXPECT_LE(resetAfter - memEnd[1], 1000000);
    EXPECT_NE(run.Out().find("\n 1 - PASSED - " + std::string(kQuadName) + "\n 2 - PASSED - "), std::string::npos)
        << run.Out();
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

}  // namespace

namespace {

TEST(ProdCycleTest, CardThreadThatCannotBeCreatedFailsItsCard) {
    // The first thread the program creates is card 1's.
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}, {kQuad}}, "\"threadCreateFailAt\": 1"));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" ERROR: Unable to create thread 1 for " + std::string(kQuadName) + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Memory test started for card 1."), std::string::npos);
    EXPECT_NE(out.find(" I/O test finished for card 2.\n"), std::string::npos);
    // An untested card never passes.
    EXPECT_NE(out.find("\n 1 - FAILED - " + std::string(kQuadName) + ": Could not start card test\n"
                       " 2 - PASSED - " + kQuadName + "\n"),
              std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

}  // namespace

namespace {

TEST(ProdCycleTest, NoCardCountTestsNothing) {
    for (const char* count : {"0", "-2"}) {  // (-1 is the "ask the operator" answer)
        SCOPED_TRACE(count);
        ProdRun run(std::string("NoCardCount_") + count);
        run.WriteRack(E2eRack({{kQuad}}));
        run.WriteAnswers(std::string(kQuadAnswer) + " " + count + "\n");
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitFor(kRerunPrompt, 60)) << run.Out();
        const std::string& out = run.Out();
        EXPECT_NE(out.find("\n Found 1 cards in system - Checking IDs - Please Wait.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("TEST SUMMARY\n\n\n"), std::string::npos);  // no card lines
        EXPECT_EQ(out.find("Memory test"), std::string::npos);
        EXPECT_EQ(out.find("Controller 1 Configuration"), std::string::npos);
        run.pty.TypeLine("q");
        ASSERT_TRUE(run.WaitExit(10));
        EXPECT_EQ(run.Status(), 0);
    }
}

}  // namespace
