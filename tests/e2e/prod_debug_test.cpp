// The "debug" argument: library traces, no screen clearing, and the abort of
// the I/O threads at the first failing port.
#include <gtest/gtest.h>

#include "prod_racks.h"
#include "prod_run.h"

namespace {

const char* const kRerunPrompt = "Power off and remove units under test";

TEST(ProdDebugTest, FirstFailingPortAbortsTheIoThreads) {
    ProdRun run;
    // Card 1's port 2 has no plug: its first pass through the plug fails.
    run.WriteRack(E2eRack({{kQuad, "standard", R"(, "ports": {"1": {"plug": "none"}})"}, {kQuad}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start({"debug"}));
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find("OpenNuvrelDevice returning "), std::string::npos) << out;
    EXPECT_NE(out.find("pciFind: controller[1].devID = 0x67 \n"
                       "               physical_slot = 1 \n"
                       "                has_2nd_asic = 0 \n"
                       "                       index = 1 \n"),
              std::string::npos);
    EXPECT_EQ(out.find("\33[2J"), std::string::npos);
    EXPECT_NE(out.find("testCardTask: fd="), std::string::npos);
    EXPECT_NE(out.find("Abort called with I/O test threads active.\n"), std::string::npos);
    EXPECT_EQ(out.find("Interrupt test started"), std::string::npos);
    EXPECT_NE(out.find("TEST SUMMARY"), std::string::npos);
    EXPECT_NE(out.find("\n 1 - FAILED - " + std::string(kQuadName) + ": "), std::string::npos);
    EXPECT_NE(out.find(" 01    02    PORT I/O      loopback data timeout in mode RS232"), std::string::npos);
    EXPECT_EQ(out.find("Press ENTER to see additional"), std::string::npos);
    for (const TraceRequest& r : run.Trace()) EXPECT_NE(r.req, "ReqInterruptEvent");
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
}

TEST(ProdDebugTest, DebugWithASecondArgumentIsIgnored) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    ASSERT_TRUE(run.Start({"debug", "now"}));
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_EQ(out.find("OpenNuvrelDevice"), std::string::npos);
    EXPECT_EQ(out.find("testCardTask"), std::string::npos);
    EXPECT_NE(out.find("\33[2J\33[1;1HTidewarden Production Test v2.09\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Interrupt test finished for card 1."), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

}  // namespace

namespace {

// A 32-port board that passes its port tests but raises no interrupt event:
// 32 failure lines of the interrupt test, more than one summary screen.
std::string SilentBoard() { return E2eRack({{0x41, "standard", R"(, "noInterruptEvents": true)"}}); }

TEST(ProdDebugTest, SummaryNeverPausesInDebugMode) {
    ProdRun run;
    run.WriteRack(SilentBoard());
    run.WriteAnswers("7310107 1\n");
    ASSERT_TRUE(run.Start({"debug"}));
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_EQ(Count(out, "INTERRUPT     No Events Detected."), 32) << out;
    EXPECT_EQ(out.find("Press ENTER to see additional failure information"), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

TEST(ProdDebugTest, TheSameSummaryPausesWithoutDebugMode) {
    ProdRun run;
    run.WriteRack(SilentBoard());
    run.WriteAnswers("7310107 1\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(" Press ENTER to see additional failure information: ", 600)) << run.Out();
    run.pty.CloseInput();  // end of input at the paging prompt ends the program
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
}

}  // namespace
