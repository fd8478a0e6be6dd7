// tidediag's start: device node missing, no boards, a board it does not know,
// and the banner, notice and card list of a rack of four boards.
#include <gtest/gtest.h>

#include "diag_run.h"

namespace {

// ESC c, the terminal reset that starts each full screen.
const std::string kReset = "\x1b" "c";

// With no simulator the device node does not exist. The whole output is the reset and the advice,
// and the status is still 0.
TEST(DiagStartTest, WithoutTheDeviceNodeAdvisesAndEndsWithStatusZero) {
    DiagRun run;
    ASSERT_TRUE(run.StartWithoutSimulator());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out(), kReset +
                             "\n\nCould not open Tidewarden Zephyrin/Halcyon Device.\n"
                             "If device not found please reboot system and try again. If\n"
                             "second attempt fails please contact Quorvex Technical Support.\n");
}

TEST(DiagStartTest, DeviceNodeThatCannotBeOpenedIsNeverClosed) {
    DiagRun run;
    // The simulator has the open fail with ENOENT.
    run.WriteRack(E2eRack({{kQuad}}, R"("faults": [{"req": "open", "errno": "ENOENT"}])"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_NE(run.Out().find("\n\nCould not open Tidewarden Zephyrin/Halcyon Device.\n"), std::string::npos);
    const auto trace = run.Trace();
    // The trace holds only the failed open, which returned -1; nothing is closed.
    ASSERT_EQ(trace.size(), 1u) << "the failed open only";
    EXPECT_EQ(trace[0].req, "open");
    EXPECT_EQ(trace[0].res, -1);
}

TEST(DiagStartTest, WithoutBoardsAdvisesAndEndsWithStatusZero) {
    // Each entry is added as extra rack fields, and each must give the same no-products screen.
    for (const char* fault : kNoBoardsFaults) {
        SCOPED_TRACE(fault);
        DiagRun run;
        run.WriteRack(E2eRack({{kQuad}}, fault));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitExit(10)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(run.Out(), kReset +
                                 "\n\nNO QUORVEX PRODUCTS FOUND IN THE SYSTEM\n\n"
                                 "**Power off the system. Install a Tidewarden Zephyrin/Halcyon card\n"
                                 "**with appropriate cables/interfaces attached and boot the system.\n");
        // Here the open succeeded, so the device is closed last.
        EXPECT_TRUE(run.DeviceClosedLast());
    }
}

TEST(DiagStartTest, ABoardWithAnUnknownDeviceIdEndsWithStatusOne) {
    DiagRun run;
    // 0x45 is accepted; 0x47 stops the start, so the 0x67 board after it is never reached.
    run.WriteRack(E2eRack({{0x45}, {0x47}, {0x67}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 1);
    // No reset comes before this message.
    EXPECT_EQ(run.Out(), "\nERROR: card id 0x47 not recognized. Program cannot continue.\n");
    // The close happens in the exit handler, which is not yet in place when the card check fails.
    for (const TraceRequest& r : run.Trace()) EXPECT_NE(r.req, "close") << "no exit handler yet";
}

TEST(DiagStartTest, BannerNoticeAndTheCardListOfFourBoards) {
    DiagRun run;
    run.UseRack(std::string(TIDE_SIM_RACKS) + "/diag-four.json");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kDiagNoticePrompt, 30)) << run.Out();
    const std::string& start = run.Out();
    // The banner lines are indented by 27 spaces after the reset.
    EXPECT_TRUE(start.starts_with(kReset + std::string(27, ' ') + "Quorvex Diagnostic Utility\n" +
                                  std::string(27, ' ') + "4417029 v2.08 Nov  5 2013\n"))
        << start;
    EXPECT_TRUE(start.ends_with("\nThis diagnostic supports up to 4 Tidewarden cards per PC simultaneously.\n\n" +
                                std::string(kDiagNoticePrompt)))
        << start;
    // Any line passes the notice; its text is ignored.
    run.pty.TypeLine("I have read it");
    ASSERT_TRUE(run.WaitFor(kDiagProductPrompt, 30)) << run.Out();
    // After the notice, the menu is drawn on a reset screen under a row of 80 asterisks.
    EXPECT_NE(run.Out().find(kReset + std::string(80, '*') + "\n"), std::string::npos);
    EXPECT_NE(run.Out().find("\nCARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n"
                             "1\tTidewarden Zephyrin OCTA (8 PORT)\t\t02:04\t\t16\n"
                             "2\tTidewarden Zephyrin 16 PORT EXT I/F\t\t03:05\t\t17\n"
                             "3\tTidewarden Halcyon QUAD (4 PORT) RJ45\t\t04:06\t\t18\n"
                             "4\tTidewarden Halcyon OCTA (8 PORT) RJ11\t\t05:07\t\t19\n"
                             "\nPlease enter:\n"),
              std::string::npos)
        << run.Out();
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
    // Quitting from the menu with no failures prints TEST PASSED, then the eject line.
    EXPECT_TRUE(run.Out().ends_with("\n\nTEST PASSED\n\n" + std::string(kDiagEject))) << run.Out();
    EXPECT_TRUE(run.DeviceClosedLast());
    // Every board was found and set up once, and none was set up again.
    EXPECT_EQ(run.Requests("ReqPciFind").size(), 1u);
    EXPECT_EQ(run.Requests("ReqSetCard").size(), 0u);
}

}  // namespace

namespace {

// Runs the repository's launch script with "--speed 5" and the build directory in TIDE_BUILD_DIR.
TEST(DiagRunScriptTest, RunsTidediagOnTheFourBoardRack) {
    PtySession pty;
    PtyOptions options;
    options.env = {std::string("TIDE_BUILD_DIR=") + TIDE_BINARY_DIR};
    ASSERT_TRUE(pty.Start({std::string(TIDE_SOURCE_DIR) + "/scripts/run-tidediag.sh", "--speed", "5"}, options));
    ASSERT_TRUE(pty.WaitFor(kDiagNoticePrompt, 300000)) << pty.Output();
    pty.TypeLine("");
    ASSERT_TRUE(pty.WaitFor("4\tTidewarden Halcyon OCTA (8 PORT) RJ11\t\t05:07\t\t19\n", 30000)) << pty.Output();
    ASSERT_TRUE(pty.WaitFor(kDiagProductPrompt, 30000)) << pty.Output();
    pty.TypeLine("q");
    ASSERT_TRUE(pty.WaitExit(30000));
    // Exit code 0 from a normal exit, not from a signal.
    EXPECT_TRUE(pty.Exited() && pty.ExitCode() == 0) << pty.Describe();
    EXPECT_TRUE(pty.Output().ends_with(kDiagEject)) << pty.Output();
}

}  // namespace
