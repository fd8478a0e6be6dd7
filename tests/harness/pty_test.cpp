/*
 * Exercises PtySession against the pty_probe program, with each test choosing the probe mode that
 * shows one behaviour. The areas covered are typed input and echo, the match cursor shared by
 * WaitFor, WaitForRegex and Pending, end of input, exit statuses and signals, and wait limits.
 * They also cover working directory, environment, window size, newline translation, large output,
 * terminal settings, start failures, inherited descriptors, PATH lookup and the destructor's
 * cleanup. The last two tests check SimCommand's argument order and a probe run under the
 * simulator launcher.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tide_pty.h"

namespace {

// A limit generous enough for waits that are expected to succeed on a loaded host.
constexpr int kLimitMs = 10000;

// Measures how long waits really last, on a clock that does not jump.
long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST(PtySession, TypedLinesReachTheProgramAndItsOutputIsCollected) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "echo"}));
    ASSERT_TRUE(s.WaitFor("READY\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("hello world"));
    ASSERT_TRUE(s.WaitFor("GOT[hello world]\n", kLimitMs)) << s.Output();
    // The terminal echoed the typed line before the program answered.
    EXPECT_NE(s.Output().find("hello world\nGOT[hello world]\n"), std::string::npos) << s.Output();
    EXPECT_TRUE(s.Running());
}

TEST(PtySession, WaitForMovesPastEachMatch) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "echo"}));
    ASSERT_TRUE(s.TypeLine("same"));
    ASSERT_TRUE(s.TypeLine("same"));
    // Each WaitFor consumes one match, so the second call must find the second answer and the
    // third must fail.
    ASSERT_TRUE(s.WaitFor("GOT[same]", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitFor("GOT[same]", kLimitMs)) << s.Output();
    EXPECT_FALSE(s.WaitFor("GOT[same]", 200)) << "only two answers were printed";
    // After the second match only that answer's trailing newline is left unread.
    EXPECT_EQ(s.Pending(), "\n");
}

TEST(PtySession, CloseInputIsEndOfInput) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "echo"}));
    ASSERT_TRUE(s.WaitFor("READY\n", kLimitMs));
    // At the start of a line the end-of-file key makes fgets return null, so the probe prints EOF
    // and returns 0.
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.WaitFor("EOF\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.Exited());
    EXPECT_EQ(s.ExitCode(), 0);
}

TEST(PtySession, CloseInputAfterAPartialLineNeedsASecondKey) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "echo"}));
    ASSERT_TRUE(s.WaitFor("READY\n", kLimitMs));
    ASSERT_TRUE(s.TypeKeys("part"));
    // The first Ctrl-D only hands over "part" with no newline; the second makes the read return
    // zero, so fgets ends that line and the next loop sees end of input.
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.CloseInput());
    ASSERT_TRUE(s.WaitFor("GOT[part]\nEOF\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitExit(kLimitMs));
}

class ExitStatusTable : public ::testing::TestWithParam<int> {};

// Run once for each value in Statuses; 255 is the largest status an exit can report.
TEST_P(ExitStatusTable, ReportsTheExitStatus) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "exit", std::to_string(GetParam())}));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.Exited());
    EXPECT_FALSE(s.Signaled());
    EXPECT_EQ(s.ExitCode(), GetParam());
    EXPECT_EQ(s.Describe(), "exit " + std::to_string(GetParam()));
    // Output written just before the end is not lost.
    EXPECT_EQ(s.Output(), "BYE\n");
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatusTable, ::testing::Values(0, 1, 2, 255));

TEST(PtySession, CtrlCRaisesTheInterruptSignal) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "wait"}));
    ASSERT_TRUE(s.WaitFor("WAITING\n", kLimitMs));
    // 0x03 is the terminal's interrupt character; because the probe runs in its own session on
    // this terminal, the key raises SIGINT in it.
    ASSERT_TRUE(s.TypeKeys("\x03"));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_FALSE(s.Exited());
    EXPECT_TRUE(s.Signaled());
    EXPECT_EQ(s.TermSignal(), SIGINT);
    EXPECT_EQ(s.Describe(), "signal 2");
}

TEST(PtySession, SignalReachesTheProgram) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "wait"}));
    ASSERT_TRUE(s.WaitFor("WAITING\n", kLimitMs));
    // Signal targets the process group; the child's setsid makes its pid the group id, so the
    // probe receives SIGTERM.
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.Signaled());
    EXPECT_EQ(s.TermSignal(), SIGTERM);
}

TEST(PtySession, WaitsEndAtTheirLimitWhileTheProgramRuns) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "wait"}));
    ASSERT_TRUE(s.WaitFor("WAITING\n", kLimitMs));
    long long start = NowMs();
    EXPECT_FALSE(s.WaitFor("never printed", 300));
    EXPECT_FALSE(s.WaitForRegex("never[0-9]", 300));
    EXPECT_FALSE(s.WaitExit(300));
    long long took = NowMs() - start;
    // Each wait lasts its limit; the upper bound, far above what a busy host
    // adds to three short waits, catches a wait that runs many times longer.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 30000);
    EXPECT_TRUE(s.Running());
    EXPECT_EQ(s.Describe(), "running");
    // Kill reaps the program before returning, so Running, Signaled and TermSignal reflect SIGKILL
    // at once.
    s.Kill();
    EXPECT_FALSE(s.Running());
    EXPECT_TRUE(s.Signaled());
    EXPECT_EQ(s.TermSignal(), SIGKILL);
}

TEST(PtySession, WaitForGivesUpAtOnceWhenTheProgramHasEnded) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "exit", "0"}));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    // A limit of two minutes that a wait for an ended program must not use up:
    // the bound between the two is far from both.
    long long start = NowMs();
    // WaitFor sees that the program has ended, reads once more, and gives up instead of sleeping
    // out its limit.
    EXPECT_FALSE(s.WaitFor("never printed", 120000));
    EXPECT_LT(NowMs() - start, 30000);
}

TEST(PtySession, WaitForRegexMatchesAndMovesOn) {
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "size"}));
    // With the default size the probe prints "ROWS=25 COLS=80"; the cursor moves to the match's
    // end, so what is pending starts with " COLS".
    ASSERT_TRUE(s.WaitForRegex("ROWS=[0-9]+", kLimitMs)) << s.Output();
    EXPECT_EQ(s.Pending().substr(0, 5), " COLS");
    // regcomp rejects the unclosed parenthesis, so the call returns false without waiting.
    EXPECT_FALSE(s.WaitForRegex("(unclosed", 100)) << "a pattern that does not compile";
}

TEST(PtySession, WorkingDirectoryAndEnvironment) {
    char dir[] = "/tmp/tide_pty_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The variables are set in the test process before each Start, so the child's environment,
    // copied from environ, has them.
    setenv("TIDE_PTY_INHERITED", "kept", 1);
    setenv("TIDE_PTY_REMOVED", "gone", 1);

    struct Case {
        std::vector<std::string> env;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "TIDE_PTY_INHERITED", "ENV=kept\n"},
        {{"LINES=30"}, "LINES", "ENV=30\n"},
        {{"TIDE_PTY_INHERITED=changed"}, "TIDE_PTY_INHERITED", "ENV=changed\n"},
        {{"TIDE_PTY_REMOVED"}, "TIDE_PTY_REMOVED", "ENV=(unset)\n"},
    };
    for (const Case& c : cases) {
        PtySession s;
        PtyOptions opt;
        opt.workdir = dir;
        opt.env = c.env;
        ASSERT_TRUE(s.Start({PTY_PROBE, "where", c.name}, opt));
        ASSERT_TRUE(s.WaitExit(kLimitMs));
        EXPECT_EQ(s.Output(), std::string("CWD=") + dir + "\n" + c.expected) << c.name;
    }
    unsetenv("TIDE_PTY_INHERITED");
    unsetenv("TIDE_PTY_REMOVED");
    // The variables are unset again so later tests do not inherit them.
    rmdir(dir);
}

TEST(PtySession, WindowSizeFromTheOptions) {
    PtySession s;
    PtyOptions opt;
    // rows and cols become the window size given to openpty, which the probe reads back with
    // TIOCGWINSZ.
    opt.rows = 40;
    opt.cols = 100;
    ASSERT_TRUE(s.Start({PTY_PROBE, "size"}, opt));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_EQ(s.Output(), "ROWS=40 COLS=100\n");
}

TEST(PtySession, NewlinesAsWrittenUnlessTranslationIsAsked) {
    for (bool translate : {false, true}) {
        PtySession s;
        PtyOptions opt;
        opt.translateNewlines = translate;
        ASSERT_TRUE(s.Start({PTY_PROBE, "lines"}, opt));
        ASSERT_TRUE(s.WaitExit(kLimitMs));
        // With translation on, the terminal's ONLCR turns each "\n" the probe writes into "\r\n".
        EXPECT_EQ(s.Output(), translate ? "a\r\nb\r\n" : "a\nb\n");
    }
}

TEST(PtySession, EchoCanBeTurnedOff) {
    PtySession s;
    PtyOptions opt;
    opt.echo = false;
    ASSERT_TRUE(s.Start({PTY_PROBE, "echo"}, opt));
    ASSERT_TRUE(s.TypeLine("quiet"));
    ASSERT_TRUE(s.WaitFor("GOT[quiet]\n", kLimitMs));
    // With echo off, the typed "quiet" never appears, only the probe's two lines.
    EXPECT_EQ(s.Output(), "READY\nGOT[quiet]\n");
}

TEST(PtySession, LargeOutputIsReadWhileWaitingForTheEnd) {
    PtySession s;
    // Far more than a pty buffers, so the probe can only finish if WaitExit keeps reading while it
    // waits.
    ASSERT_TRUE(s.Start({PTY_PROBE, "flood", "300000"}));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.Exited());
    // 300000 x bytes plus "END\n".
    EXPECT_EQ(s.Output().size(), 300004u);
    // A zero limit still searches what was already collected once before checking the deadline.
    EXPECT_TRUE(s.WaitFor("xEND\n", 0));
}

TEST(PtySession, TerminalRestoredComparesTheSettingsAtStartAndEnd) {
    struct Case {
        const char* mode;
        bool restored;
    };
    // "lines" leaves the settings alone, while "raw" clears ICANON and ECHO and exits without
    // restoring them; the session's open slave keeps those settings readable after the end.
    for (Case c : {Case{"lines", true}, Case{"raw", false}}) {
        PtySession s;
        ASSERT_TRUE(s.Start({PTY_PROBE, c.mode}));
        ASSERT_TRUE(s.WaitExit(kLimitMs));
        EXPECT_EQ(s.TerminalRestored(), c.restored) << c.mode;
    }
}

TEST(PtySession, ProgramThatCannotRunFailsToStart) {
    PtySession s;
    // The exec fails in the child, which reports it through the pipe, so Start returns false and
    // the output names the program.
    EXPECT_FALSE(s.Start({"/nonexistent/tide_program"}));
    EXPECT_NE(s.Output().find("cannot execute /nonexistent/tide_program"), std::string::npos)
        << s.Output();

    PtySession t;
    PtyOptions opt;
    opt.workdir = "/nonexistent/dir";
    // The chdir fails before the exec, so step 0 is reported and the message names the directory.
    EXPECT_FALSE(t.Start({PTY_PROBE, "lines"}, opt));
    EXPECT_NE(t.Output().find("cannot enter /nonexistent/dir"), std::string::npos) << t.Output();
}

TEST(PtySession, ProgramGetsOnlyTheTerminalDescriptors) {
    // open without O_CLOEXEC leaves the descriptor inheritable; the child's close_range marks
    // every descriptor from 3 upward close-on-exec, so the probe lists none.
    int stray = open("/dev/null", O_RDONLY);  // inheritable, as a test may hold
    ASSERT_GE(stray, 3);
    PtySession s;
    ASSERT_TRUE(s.Start({PTY_PROBE, "fds"}));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_EQ(s.Output(), "FDS\n");
    close(stray);
}

TEST(PtySession, ProgramIsFoundInPath) {
    PtySession s;
    // "true" has no slash, so Start looks it up in PATH.
    ASSERT_TRUE(s.Start({"true"}));
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.Exited());
    EXPECT_EQ(s.ExitCode(), 0);
}

TEST(PtySession, DestructorEndsAndReapsARunningProgram) {
    pid_t pid;
    {
        PtySession s;
        ASSERT_TRUE(s.Start({PTY_PROBE, "wait"}));
        ASSERT_TRUE(s.WaitFor("WAITING\n", kLimitMs));
        pid = s.Pid();
        ASSERT_GT(pid, 0);
        // kill with signal 0 only checks that the process exists.
        ASSERT_EQ(kill(pid, 0), 0);
    }
    // Gone and reaped: not even a zombie is left.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(SimCommand, PutsTheLauncherAndItsArgumentsBeforeTheProgram) {
    // A speed of 20 is formatted with %g as "20".
    SimLaunch sim{"/path/tidesim", "/r/default.json", "/tmp/state", 20};
    EXPECT_EQ(SimCommand(sim, {"/bin/tideprod", "debug"}),
              (std::vector<std::string>{"/path/tidesim", "--rack", "/r/default.json", "--speed", "20",
                                        "--state", "/tmp/state", "--", "/bin/tideprod", "debug"}));
}

TEST(SimCommand, RunsAProgramUnderTheSimulatorOnTheTerminal) {
    char state[] = "/tmp/tide_pty_state_XXXXXX";
    ASSERT_NE(mkdtemp(state), nullptr);
    SimLaunch sim{TIDE_SIM_LAUNCHER, PTY_RACKS "/one_board.json", state, 20};

    PtySession s;
    // The launcher sits between the pty and the probe, yet typed lines, the echo and Ctrl-C still
    // reach the probe.
    ASSERT_TRUE(s.Start(SimCommand(sim, {PTY_PROBE, "echo"})));
    ASSERT_TRUE(s.WaitFor("READY\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeLine("under the simulator"));
    ASSERT_TRUE(s.WaitFor("GOT[under the simulator]\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.TypeKeys("\x03"));
    ASSERT_TRUE(s.WaitExit(kLimitMs)) << s.Output();
    EXPECT_TRUE(s.Signaled()) << s.Describe();
    EXPECT_EQ(s.TermSignal(), SIGINT);

    PtySession t;
    ASSERT_TRUE(t.Start(SimCommand(sim, {PTY_PROBE, "exit", "3"})));
    ASSERT_TRUE(t.WaitExit(kLimitMs)) << t.Output();
    // The launcher's exit status is the probe's own status 3.
    EXPECT_TRUE(t.Exited()) << t.Describe();
    EXPECT_EQ(t.ExitCode(), 3);
    EXPECT_EQ(t.Output(), "BYE\n");
    // Removes the temporary state directory, including anything the launcher wrote into it.
    std::string cleanup = std::string("rm -rf ") + state;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
