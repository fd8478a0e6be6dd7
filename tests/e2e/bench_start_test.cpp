// Start-up of tidebench: no device node, no boards, a board without a card
// type, the register-window mapping, the card count cap and the debug switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

// Printed after a screen clear, both when there is no simulator and when the open request fails.
const char* const kNoDevice =
    "\n\nCould not open Tidewarden Device.\n"
    "Perform ls -l /dev/kx9mod to verify if device is present.\n"
    "If device not found please reboot system and try again.\n";
const char* const kNoBoards =
    "\n\nNO QUORVEX BOARDS FOUND IN THE SYSTEM\n\n"
    "**Power off the system. Install a Tidewarden board with\n"
    "**appropriate cables/interfaces attached and boot the system.\n";
// In debug mode no clear precedes the banner, so whole outputs are compared starting from it.
const char* const kBanner = "\n Tidewarden Bench Test v2.10\n";

TEST(BenchStartTest, WithoutTheDeviceNode) {
    BenchRun run;
    // Without the simulator the program finds no device node; the output must be exactly the clear
    // and the advice, and the status is still 0.
    ASSERT_TRUE(run.StartWithoutSimulator());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out(), std::string(kClear) + kNoDevice);
    EXPECT_TRUE(run.pty.TerminalRestored());
}

TEST(BenchStartTest, WithoutBoards) {
    // Each fault in `kNoBoardsFaults` gets its own named run, and each must end the same way.
    for (size_t i = 0; i < std::size(kNoBoardsFaults); ++i) {
        const char* fault = kNoBoardsFaults[i];
        SCOPED_TRACE(fault);
        BenchRun run("WithoutBoards_" + std::to_string(i));
        run.WriteRack(E2eRack({{0x43}}, fault));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitExit(10)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(run.Out(), std::string(kClear) + kNoBoards);
        // The device is closed once, after the enumeration.
        std::vector<TraceRequest> trace = run.Trace();
        // Exactly three requests are traced: nothing is mapped or configured once the enumeration
        // finds no boards.
        ASSERT_EQ(trace.size(), 3u);
        EXPECT_EQ(trace[0].req, "open");
        EXPECT_EQ(trace[1].req, "ReqPciFind");
        EXPECT_EQ(trace[2].req, "close");
        // The close is issued on the same descriptor that the open returned.
        EXPECT_EQ(trace[2].Get("fd"), trace[0].Get("fd"));
    }
}

// The driver's node fails to open: the advice, nothing else, nothing closed.
TEST(BenchStartTest, DeviceThatCannotBeOpened) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x43}}, R"("faults": [{"req": "open", "errno": "ENOENT"}])"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out(), std::string(kClear) + kNoDevice);
    std::vector<TraceRequest> trace = run.Trace();
    // Only the failed open is traced, and it returns -1; no close follows, since no descriptor
    // exists.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].req, "open");
    EXPECT_EQ(trace[0].res, -1);
}

TEST(BenchStartTest, BoardWithoutACardTypeEndsAfterConfiguringTheOthers) {
    BenchRun run;
    // The middle board gets no "Configuring" line, while the third keeps its index 2 rather than
    // moving up to 1.
    run.WriteRack(E2eRack({{0x43}, {0x99}, {0x41}}));
    // `debug` is passed so that the configuration lines print and no clear is sent, which lets the
    // whole output be compared exactly.
    ASSERT_TRUE(run.Start({"debug"}));
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Out(), std::string(kBanner) +
                             " Configuring card[0] = 43 : controller[0] = 43\n"
                             " controller[0].asics = 0\n"
                             " Configuring card[2] = 41 : controller[2] = 41\n"
                             " controller[2].asics = 1\n"
                             " Not all cards found were configured.\n");
    // No mapping; the exit handler closes the device.
    std::vector<TraceRequest> trace = run.Trace();
    // Configuration stops before mapping, so no `mmap` request may appear at any point.
    for (const TraceRequest& r : trace) EXPECT_NE(r.req, "mmap");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().req, "close");
}

// The mapping fails: its system error, then every test as usual; ASIC MEMORY
// finds no window.
TEST(BenchStartTest, MappingThatFails) {
    BenchRun run;
    // The fault fails `mmap` with `ENOMEM`, and the program prints that errno's standard message.
    run.WriteRack(E2eRack({{0x41}}, R"("faults": [{"req": "mmap", "errno": "ENOMEM"}])"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kTestPrompt)) << run.Out();
    EXPECT_NE(run.Out().find(std::string(kBanner) + "mmap: Cannot allocate memory\n"), std::string::npos) << run.Out();
    // Without a mapping, no window pointer lines are printed.
    EXPECT_EQ(run.Out().find("orbelPtr"), std::string::npos);

    run.pty.TypeLine("7");
    // An empty answer takes the default pattern 0.
    ASSERT_TRUE(run.Answer(" Enter number of pattern [0]: ", ""));
    ASSERT_TRUE(run.Answer("(0 == run forever) [256]: ", "3"));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    // With no window, three passes print no pass lines, only the card's result.
    EXPECT_NE(run.Out().find(" Starting test: pattern=0, seed=0, numPasses=3\n\n 0 - passed\n\n\n Enter 'Q'"),
              std::string::npos)
        << run.Out();
    run.pty.TypeLine("");

    // Without a pass limit the test ends at once with its note.
    ASSERT_TRUE(run.Choose(7));
    ASSERT_TRUE(run.Answer(" Enter number of pattern [0]: ", "1"));
    ASSERT_TRUE(run.Answer("(0 == run forever) [256]: ", "0"));
    // Zero passes means "run forever", so without a window the note ends the test at once instead
    // of looping.
    ASSERT_TRUE(run.WaitFor(" Starting test: pattern=1, seed=0, numPasses=0\n"
                            " No ASIC register window is mapped: nothing to test.\n\n 0 - passed\n"))
        << run.Out();
    run.pty.TypeLine("");

    // The interrupt test works without the windows,
    ASSERT_TRUE(run.Choose(5));
    ASSERT_TRUE(run.Answer(kModePrompt, "0"));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    EXPECT_EQ(run.Out().find("ucode"), std::string::npos);
    EXPECT_EQ(run.Out().find("pass 1 "), std::string::npos);
    EXPECT_EQ(run.Out().find("FAILED"), std::string::npos) << run.Out();
    int interrupts = 0;
    for (const TraceRequest& r : run.Trace()) interrupts += r.req == "ReqInterruptEvent";
    // The count covers the whole run's trace, so it relies on the earlier ASIC MEMORY cycles
    // issuing no interrupt requests.
    EXPECT_EQ(interrupts, 32 * 4);  // disable, enable, event check, disable
    run.pty.TypeLine("");

    // And so does the IO test.
    ASSERT_TRUE(run.Choose(0));
    ASSERT_TRUE(run.Answer(kModePrompt, "0"));
    ASSERT_TRUE(run.Answer(kSecondsPrompt, "1"));
    ASSERT_TRUE(run.WaitFor("Starting functional test 0:IO for 7310107 Zephyrin 32 Ext Intf\n")) << run.Out();
    ASSERT_TRUE(run.WaitFor("\n 0 - passed\n\n\n Enter 'Q'")) << run.Out();
    EXPECT_TRUE(run.Quit());
}

// The mapping lines, by the first card's second ASIC.
TEST(BenchStartTest, RegisterWindowLines) {
    struct Case {
        int devID;
        bool second;
    };
    // The flag says whether the first board shows a second window line; the second board is the
    // same in every case.
    const Case cases[] = {{0x43, false}, {0x41, true}, {0x61, true}, {0x67, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devID);
        BenchRun run(std::string("RegisterWindowLines_") + std::to_string(c.devID));
        run.WriteRack(E2eRack({{c.devID}, {0x43}}));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitFor(kTestPrompt)) << run.Out();
        const std::string& out = run.Out();
        size_t at = out.find(" mapped device to ");
        ASSERT_NE(at, std::string::npos) << out;
        unsigned long mapped = 0, first = 0;
        char second[40] = {};
        // The third field is read as text because it is either a hex address or "(nil)"; `%39s`
        // keeps it within the 40-byte buffer.
        ASSERT_EQ(sscanf(out.c_str() + at, " mapped device to %lx\n  orbelPtr[0] = %lx\n  orbelPtr[1] = %39s", &mapped,
                         &first, second),
                  3)
            << out.substr(at);
        EXPECT_NE(mapped, 0u);
        EXPECT_EQ(first, mapped);
        char expected[40];
        // The second window must sit 4096 bytes after the first: for example, mapped 0x7f0000
        // gives "0x7f1000", since `%#lx` adds the 0x prefix.
        snprintf(expected, sizeof expected, "%#lx", mapped + 4096);
        EXPECT_EQ(std::string(second), c.second ? expected : "(nil)");
        // The lines follow the banner directly and precede the menu.
        EXPECT_NE(out.find(std::string(kBanner) + " mapped device to "), std::string::npos);
        run.pty.CloseInput();  // end of input at the menu ends the program
        ASSERT_TRUE(run.WaitExit(10));
        EXPECT_EQ(run.Status(), 0);
    }
}

TEST(BenchStartTest, MoreThanSixteenControllersAreCutToSixteen) {
    BenchRun run;
    // Sixteen boards exist, but the fault makes the enumeration report a count of 20; the program
    // must keep only 16.
    std::vector<E2eBoard> boards(16, E2eBoard{0x44});
    run.WriteRack(E2eRack(boards, R"("faults": [{"req": "ReqPciFind", "set": {"count": 20}}])"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(6));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    const std::string& out = run.Out();
    std::string results = "This test can only be done on a single card\n";
    // Results for indices 0 to 15 only; a 17th card line would break the match with the quit
    // prompt.
    for (int i = 0; i < 16; ++i) results += "\n " + std::to_string(i) + " - passed";
    EXPECT_NE(out.find(results + "\n\n\n Enter 'Q' to Quit, Enter to continue: "), std::string::npos) << out;
    // The cut is not reported as cards left unconfigured.
    EXPECT_EQ(out.find(" Not all cards"), std::string::npos);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
}

// Debug mode only from a sole "debug": no screen clearing, the configuration lines.
TEST(BenchStartTest, DebugOnlyAsTheSoleArgument) {
    struct Case {
        std::vector<std::string> args;
        bool debug;
    };
    // Only a lone, lower-case "debug" turns debug mode on; any extra argument, other case or no
    // argument leaves it off.
    const Case cases[] = {
        {{"debug"}, true}, {{"debug", "x"}, false}, {{"x", "debug"}, false}, {{"DEBUG"}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        // Builds a distinct run name from the arguments, e.g. `{"debug", "x"}` gives
        // "DebugOnlyAsTheSoleArgument_debug_x".
        std::string name = "DebugOnlyAsTheSoleArgument";
        for (const std::string& a : c.args) name += "_" + a;
        SCOPED_TRACE(name);
        BenchRun run(name);
        run.WriteRack(E2eRack({{0x43}}));
        ASSERT_TRUE(run.Start(c.args));
        ASSERT_TRUE(run.WaitFor(kTestPrompt)) << run.Out();
        const std::string& out = run.Out();
        // Debug mode must send no clear anywhere before the menu.
        EXPECT_EQ(out.find(kClear) == std::string::npos, c.debug) << out;
        EXPECT_EQ(out.find(" Configuring card[0] = 43 : controller[0] = 43\n controller[0].asics = 0\n") !=
                      std::string::npos,
                  c.debug)
            << out;
        run.pty.CloseInput();
        ASSERT_TRUE(run.WaitExit(10));
        EXPECT_EQ(run.Status(), 0);
    }
}

// The run script: the one-board bench rack, on which the single-port loopback
// is offered.
TEST(BenchRunScriptTest, RunsTidebenchOnTheBenchRack) {
    // The script is started directly in a `PtySession`, so the `BenchRun` helpers and rack writing
    // are not used here.
    PtySession pty;
    PtyOptions options;
    // The script finds the built program through this variable.
    options.env = {std::string("TIDE_BUILD_DIR=") + TIDE_BINARY_DIR};
    ASSERT_TRUE(pty.Start({std::string(TIDE_SOURCE_DIR) + "/scripts/run-tidebench.sh", "--speed", "5"}, options));
    ASSERT_TRUE(pty.WaitFor(kTestPrompt, 300000)) << pty.Output();
    // The bench rack's card shows a second window, so no "(nil)" line may appear.
    EXPECT_EQ(pty.Output().find("orbelPtr[1] = (nil)"), std::string::npos) << pty.Output();
    pty.TypeLine("6");
    // With a single card, test 6 asks for a port instead of refusing.
    ASSERT_TRUE(pty.WaitFor(" Enter port number (0-32 0==all) [0]: ", 30000)) << pty.Output();
    // Ending input at the port question must still end the program with status 0 and restore the
    // terminal.
    pty.CloseInput();
    ASSERT_TRUE(pty.WaitExit(30000));
    EXPECT_TRUE(pty.Exited() && pty.ExitCode() == 0) << pty.Describe();
    EXPECT_TRUE(pty.TerminalRestored());
}

}  // namespace
