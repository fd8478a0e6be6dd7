// The end of a run: the failure summary of the whole run, end of input at any
// prompt, the interrupt key during the stress test, and a second stress test.
#include <gtest/gtest.h>

#include <functional>

#include "diag_run.h"

namespace {

// The stress test screen's question: "b" goes back, an empty line starts the test.
const char* const kStressPrompt = "Enter 'B' to go back, or press <ENTER> to start test: ";
// The summary starts with two blank lines, the title, a blank line, the column header and a rule
// of 79 '=' characters.
const std::string kSummaryHead =
    "\n\nTEST FAILURE SUMMARY\n\nCARD  PORT  TEST       ERROR\n" + std::string(79, '=') + "\n";

// Failures from a port test and a later stress test are kept for the whole run. The summary
// appears when the stress test is stopped and again on quitting.
TEST(DiagEndTest, QuittingListsEveryFailureOfTheRunThenTheEjectLine) {
    DiagRun run;
    run.speed = 10;
    // Port 2's DSR never follows DTR; port 4's priority bytes come back wrong.
    run.WriteRack(E2eRack({{kQuad, "standard",
                            R"(, "ports": {"1": {"stuck": {"DSR": 0}}},)"
                            R"( "faults": [{"req": "ReqWriteData", "port": 3, "priority": 1, "xor": {"offset": 0, "value": 1}}])"}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    // Card 1, port 2: the stuck DSR makes its modem control check fail.
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "1"));
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "2"));
    ASSERT_TRUE(run.WaitFor("FAILED: Please review port 2 error message(s) above.", 300)) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagViewResults, ""));
    ASSERT_TRUE(run.Answer(kDiagPortPrompt, "b"));

    // The rack's port keys count from 0, so "1" is port 2 and fault port 3 is port 4, as the
    // stress error reports it.
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "s"));
    ASSERT_TRUE(run.Answer(kStressPrompt, ""));
    ASSERT_TRUE(run.WaitFor("ERROR: Priority buffer data comparison mismatch for port 4", 300)) << run.Out();
    // Stopping with "s" prints the summary that holds both records so far.
    run.pty.TypeKeys("s");
    // Card 01 port 02 comes from the port test; card 01 port 04 comes from the stress test, which
    // sends the user to the port test for details.
    const std::string records = "01    02    MODEM CTRL     DSR drive active   failed.\n"
                                "01    04    STRESS     Stress test failed. Run port test for more info.\n";
    ASSERT_TRUE(run.WaitFor(kSummaryHead + records + "\n\n" + kDiagNoticePrompt, 300)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    // After the echoed "q", the same two records appear again before the eject line.
    EXPECT_TRUE(run.Out().ends_with("q\n" + kSummaryHead + records + "\n\n" + kDiagEject)) << run.Out();
    EXPECT_TRUE(run.DeviceClosedLast());
}

// The steps that bring a run to one prompt, which then meets end of input.
struct PromptCase {
    // Label for SCOPED_TRACE, so a failure names the prompt.
    const char* name;
    // Drives a fresh run up to its prompt; returns false as soon as any wait or answer fails.
    std::function<bool(DiagRun&)> reach;
};

TEST(DiagEndTest, EndOfInputAtAnyPromptEndsWithStatusZero) {
    const PromptCase cases[] = {
        {"notice", [](DiagRun& r) { return r.WaitFor(kDiagNoticePrompt, 30); }},
        {"product menu", [](DiagRun& r) { return r.PassNotice() && r.WaitFor(kDiagProductPrompt, 30); }},
        {"connector question",
         [](DiagRun& r) {
             // In this rack, card 2 is the 0x63 board, and choosing it asks for the connector.
             return r.PassNotice() && r.Answer(kDiagProductPrompt, "2") && r.WaitFor(kDiagConnectorPrompt, 30);
         }},
        {"port menu",
         [](DiagRun& r) { return r.PassNotice() && r.Answer(kDiagProductPrompt, "") && r.WaitFor(kDiagPortPrompt, 30); }},
        {"port test results",
         [](DiagRun& r) {
             // The port test on port 1 has to finish before its results prompt appears, hence the
             // 300 s wait.
             return r.PassNotice() && r.Answer(kDiagProductPrompt, "1") && r.Answer(kDiagPortPrompt, "1") &&
                    r.WaitFor(kDiagViewResults, 300);
         }},
        {"stress test", [](DiagRun& r) { return r.PassNotice() && r.Answer(kDiagProductPrompt, "s") && r.WaitFor(kStressPrompt, 30); }},
        {"all ports",
         [](DiagRun& r) {
             return r.PassNotice() && r.Answer(kDiagProductPrompt, "1") && r.Answer(kDiagPortPrompt, "a") &&
                    r.WaitFor("press <ENTER> to start: ", 30);
         }},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // &c - cases is the case's index, 0 to 6, so each run gets a distinct name.
        DiagRun run(std::string("DiagEndTest.EndOfInput_") + std::to_string(&c - cases));
        run.speed = 10;
        run.WriteRack(E2eRack({{kQuad}, {0x63}}));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(c.reach(run)) << run.Out();
        // Closing the terminal's input makes the program's next read hit end of input at this
        // prompt.
        run.pty.CloseInput();
        ASSERT_TRUE(run.WaitExit(30)) << run.Out();
        EXPECT_TRUE(run.pty.Exited()) << run.pty.Describe();
        EXPECT_EQ(run.Status(), 0);
        // No eject line: end of input does not take the quit path.
        EXPECT_EQ(run.Out().find("You may eject"), std::string::npos);
        // The device is still closed exactly once, and that close is the last request.
        EXPECT_TRUE(run.DeviceClosedLast()) << "through the exit handler";
    }
}

TEST(DiagStressRunTest, CtrlCDuringTheStressTestEndsWithStatusZeroAndTheTerminalRestored) {
    DiagRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "s"));
    ASSERT_TRUE(run.Answer(kStressPrompt, ""));
    ASSERT_TRUE(run.WaitFor("Stress Test Started For: Tidewarden Halcyon QUAD (4 PORT) RJ45\n", 30)) << run.Out();
    // The first dot shows that the port threads have started.
    ASSERT_TRUE(run.WaitFor(".", 30)) << run.Out();  // the port threads are running
    // This checks that the terminal is changed before Ctrl-C, so the later check really shows it
    // being restored.
    EXPECT_FALSE(run.pty.TerminalRestored()) << "the stress test polls keys raw";
    run.pty.TypeKeys("\x03");
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_TRUE(run.pty.Exited()) << run.pty.Describe();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_TRUE(run.pty.TerminalRestored());
    // The port threads may still issue requests after the exit handler closed
    // the device; the close itself happened once.
    int closes = 0;
    // Closes are counted rather than taken from the end of the trace, because requests may follow
    // the close.
    for (const TraceRequest& r : run.Trace()) closes += r.req == "close";
    EXPECT_EQ(closes, 1);
}

TEST(DiagStressRunTest, ASecondStressTestRunsAfterTheFirstWasStopped) {
    DiagRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PassNotice());
    // The stress test is run twice, stopped by "S" and then by "s".
    for (const char* stopKey : {"S", "s"}) {
        SCOPED_TRACE(stopKey);
        ASSERT_TRUE(run.Answer(kDiagProductPrompt, "s"));
        ASSERT_TRUE(run.WaitFor(kStressPrompt, 30)) << run.Out();
        // Writes are counted before the start, so the test can show this round added some.
        const size_t writesBefore = run.Requests("ReqWriteData").size();
        run.pty.TypeLine("");
        ASSERT_TRUE(run.WaitFor("Stress Test Started For: ", 30)) << run.Out();
        // Each port prints one dot before its first block; a fifth dot comes
        // only once blocks have gone out.
        ASSERT_TRUE(run.WaitFor(".....", 60)) << run.Out();
        run.pty.TypeKeys(stopKey);
        // A stopped stress test with no errors reports TEST PASSED, then the notice prompt.
        ASSERT_TRUE(run.WaitFor("\n\nTEST PASSED\n\n" + std::string(kDiagNoticePrompt), 60)) << run.Out();
        EXPECT_GT(run.Requests("ReqWriteData").size(), writesBefore) << "the port threads ran";
        // An empty line passes the notice and returns to the product menu for the next round.
        run.pty.TypeLine("");
    }
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Out(), "Stress Test Started For: "), 2);
}

}  // namespace
