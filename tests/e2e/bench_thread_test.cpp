// The threaded tests as the menu runs them: how they end (S, their length,
// Ctrl-C) and the terminal afterwards.
#include <gtest/gtest.h>

#include <string>

#include "bench_run.h"

namespace {

const char* const kHalt = " \n\n Sending signal to halt test - Please Wait.\n";

// Starts the IO test in RS232 for `seconds` and waits for the statistics screen.
void StartIoTest(BenchRun& run, const std::string& seconds) {
    run.WriteRack(E2eRack({{0x46}, {0x46}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(0));
    ASSERT_TRUE(run.Answer(kModePrompt, "0"));
    ASSERT_TRUE(run.Answer(kSecondsPrompt, seconds));
    ASSERT_TRUE(run.WaitFor(" Created statistics polling thread\n")) << run.Out();
    ASSERT_TRUE(run.WaitFor("Tx-total=")) << run.Out();
}

TEST(BenchThreadTest, CtrlCEndsWithStatusZeroAndTheTerminalRestored) {
    BenchRun run;
    StartIoTest(run, "0");
    run.pty.TypeKeys("\x03");
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_TRUE(run.pty.Exited()) << run.pty.Describe();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_TRUE(run.pty.TerminalRestored());
}

// After S the statistics screen is drawn once more, its halt line follows,
// then the results; the first key of the next answer reaches the quit question.
TEST(BenchThreadTest, StopKeyThenQuit) {
    BenchRun run;
    StartIoTest(run, "0");
    run.pty.TypeKeys("s");
    const std::string results = "\n 0 - passed\n 1 - passed";
    ASSERT_TRUE(run.WaitFor(results)) << run.Out();
    const std::string keys = "Press 'S' to stop test - 'D' to toggle DTR - 'R' to toggle RTS\n";
    EXPECT_NE(run.Out().find(keys + kHalt + results), std::string::npos) << run.Out();
    EXPECT_EQ(Count(run.Out(), kHalt), 1);
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    EXPECT_TRUE(run.Quit()) << run.Out();
    EXPECT_TRUE(run.pty.TerminalRestored());
}

// A test that ends by its length ends both helper threads before the results:
// no drawing follows them and the "q" typed at once is not lost.
TEST(BenchThreadTest, LengthEndsTheTestAndTheNextAnswerIsRead) {
    BenchRun run;
    StartIoTest(run, "5");  // the first drawing comes after 3 s
    ASSERT_TRUE(run.WaitFor(kQuitPrompt, 60)) << run.Out();
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    const std::string& out = run.Out();
    EXPECT_EQ(out.find("Tx-total=", out.find(" 0 - passed")), std::string::npos) << out;
    EXPECT_EQ(out.find(kHalt), std::string::npos);
    EXPECT_TRUE(run.pty.TerminalRestored());
}

}  // namespace
