// The console helpers on a real pseudo-terminal, through console_probe.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "tide_pty.h"

namespace {

constexpr int kLimitMs = 10000;

struct ProbeBuild {
    const char* name;
    const char* path;
};

class RawModeOnTerminal : public ::testing::TestWithParam<ProbeBuild> {};

TEST_P(RawModeOnTerminal, KeysArriveAtOnceAndCtrlCExitsZeroWithTheTerminalRestored) {
    PtySession s;
    ASSERT_TRUE(s.Start({GetParam().path, "raw"}));

    // Nothing typed: the one-byte read came back empty.
    ASSERT_TRUE(s.WaitFor("EMPTY READ 0\n", kLimitMs)) << s.Output();

    // The terminal is raw while the program runs, and a read returns at once
    // whether or not a key is waiting: no byte count and no wait.
    struct termios now = s.CurrentSettings();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ECHONL | IEXTEN), 0u);
    EXPECT_NE(now.c_lflag & ISIG, 0u);
    EXPECT_EQ(now.c_cc[VMIN], 0);
    EXPECT_EQ(now.c_cc[VTIME], 0);
    EXPECT_FALSE(s.TerminalRestored());

    // A single key without Enter is read at once and not echoed.
    ASSERT_TRUE(s.WaitFor("WAITING FOR KEY\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeKeys("z"));
    ASSERT_TRUE(s.WaitFor("KEY 7a\n", kLimitMs)) << s.Output();
    EXPECT_EQ(s.Output().find('z'), std::string::npos) << "echoed: " << s.Output();

    ASSERT_TRUE(s.WaitFor("WAITING FOR INTERRUPT\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeKeys("\x03"));
    ASSERT_TRUE(s.WaitExit(kLimitMs)) << s.Output();
    EXPECT_TRUE(s.Exited()) << s.Describe();
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_TRUE(s.WaitFor("EXIT HANDLER\n", 0)) << s.Output();
    EXPECT_TRUE(s.TerminalRestored());
}

INSTANTIATE_TEST_SUITE_P(Programs, RawModeOnTerminal,
                         ::testing::Values(ProbeBuild{"tidebench", CONSOLE_PROBE_BENCH},
                                           ProbeBuild{"tidediag", CONSOLE_PROBE_DIAG}),
                         [](const ::testing::TestParamInfo<ProbeBuild>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReadLineOnTerminal, ReadsTypedLinesAndEndsWithStatusZeroAtEndOfInput) {
    PtySession s;
    ASSERT_TRUE(s.Start({CONSOLE_PROBE_BENCH, "readline"}));
    ASSERT_TRUE(s.WaitFor("READY\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("hello"));
    ASSERT_TRUE(s.WaitFor("LINE 5 [hello]\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine(""));
    ASSERT_TRUE(s.WaitFor("LINE 0 []\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine(std::string(2000, 'w')));
    ASSERT_TRUE(s.WaitFor("LINE 1023 [" + std::string(1023, 'w') + "]\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("after"));
    ASSERT_TRUE(s.WaitFor("LINE 5 [after]\n", kLimitMs)) << s.Output();

    // A last line without Enter, then end of input.
    // The first end-of-file key hands over "tail"; the second is the end.
    ASSERT_TRUE(s.TypeKeys("tail"));
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.WaitFor("LINE 4 [tail]\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitExit(kLimitMs)) << s.Output();
    EXPECT_TRUE(s.Exited()) << s.Describe();
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_TRUE(s.WaitFor("EXIT HANDLER\n", 0)) << s.Output();
    EXPECT_TRUE(s.TerminalRestored());
}

TEST(ReadNumberOnTerminal, RepromptIsShownBeforeTheNextLineIsRead) {
    PtySession s;
    ASSERT_TRUE(s.Start({CONSOLE_PROBE_BENCH, "number", "7"}));
    ASSERT_TRUE(s.WaitFor("Enter: ", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("010"));
    // The prompt has no newline; it must still reach the screen while the
    // program waits for the next answer.
    ASSERT_TRUE(s.WaitFor("Please enter a number 0-7: ", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("0x7"));
    ASSERT_TRUE(s.WaitFor("NUMBER 7\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitFor("Enter: ", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.WaitExit(kLimitMs)) << s.Output();
    EXPECT_TRUE(s.Exited() && s.ExitCode() == 0) << s.Describe();
}

}  // namespace
