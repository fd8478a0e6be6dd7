// The threaded tests end to end on a pseudo-terminal: card threads, the key
// monitor reading raw keys and the statistics screen, started and ended as the
// test menu does it (bench_threads_driver), under the simulator's launcher.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

constexpr const char* kKeyLine = "Press 'S' to stop test - 'D' to toggle DTR - 'R' to toggle RTS\n";
constexpr const char* kClear = "\33[2J\33[1;1H";

std::string Rack(const std::string& controllers) {
    return "{\"freshState\": true, \"controllers\": [" + controllers + "]}";
}

// Where the results screen begins: after the threads were joined.
size_t ResultsAt(const std::string& out) { return out.rfind("\n 0 - "); }

// The text of the last whole drawing before `end`: from its clearing to its
// key line.
std::string LastDrawing(const std::string& out, size_t end) {
    const size_t keys = out.rfind(kKeyLine, end);
    const size_t start = out.rfind(kClear, keys);
    if (keys == std::string::npos || start == std::string::npos) return "";
    return out.substr(start + strlen(kClear), keys + strlen(kKeyLine) - start - strlen(kClear));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Requests of the key monitor's toggles: modem words written once every card
// thread has set its controller up (InitAsic's last requests are the flushes
// of its last port, after the last baud divisor).
std::vector<TraceRequest> TogglesAfterSetUp(const std::vector<TraceRequest>& trace) {
    size_t last = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].req == "ReqSetBaudDivisor") last = i;
    std::vector<TraceRequest> out;
    for (size_t i = last; i < trace.size(); ++i)
        if (trace[i].req == "ReqSetMdmsig") out.push_back(trace[i]);
    return out;
}

class BenchThreadsPtyTest : public ::testing::Test {
protected:
    ProgramRun Run() { return ProgramRun(BENCH_THREADS_DRIVER, "", true); }

    // Types S, waits for the end; checks status and terminal.
    static void StopAndEnd(ProgramRun& run, double virtualSeconds = 60) {
        run.pty.TypeKeys("S");
        ASSERT_TRUE(run.WaitExit(virtualSeconds)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        EXPECT_TRUE(run.pty.TerminalRestored());
    }
};

TEST_F(BenchThreadsPtyTest, IoTestShowsStatisticsUntilS) {
    ProgramRun run = Run();
    run.speed = 10;
    run.WriteRack(Rack(R"({"devID": "0x45"}, {"devID": "0x62"})"));
    ASSERT_TRUE(run.Start({"0", "1", "0"}));
    ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
    StopAndEnd(run);
    const std::string out = run.Out();
    EXPECT_NE(out.find("Starting functional test 0:IO for 7310100 Zephyrin Octa\n"), std::string::npos);
    EXPECT_NE(out.find("Starting functional test 0:IO for 7310163 Halcyon 8  Ext Intf\n"), std::string::npos);

    // The last drawing: banner, blank line, per card its header, column line,
    // dashes, four lines of two ports and dashes; the totals and the keys.
    const size_t results = ResultsAt(out);
    const std::vector<std::string> lines = Lines(LastDrawing(out, results));
    ASSERT_EQ(lines.size(), 2u + 2 * 8 + 2) << LastDrawing(out, results);
    const std::string dashes(79, '-');
    const std::regex portPair(R"( [0-9] +[0-9]+ +[0-9]+ +0  0   0   [!-~ ]  \|  [0-9] +[0-9]+ +[0-9]+ +0  0   0   [!-~ ])");
    const std::vector<std::string> headers = {"*** 45: 7310100 Zephyrin Octa ***", "*** 62: 7310163 Halcyon 8  Ext Intf ***"};
    EXPECT_EQ(lines[0], " Tidewarden Bench Test v2.10");
    EXPECT_EQ(lines[1], "");
    for (int card = 0; card < 2; ++card) {
        const size_t at = 2 + card * 8;
        EXPECT_EQ(lines[at], headers[card]);
        EXPECT_EQ(lines[at + 1], "Port Write    Read  Errors DTR RTS DAT | Port Write    Read  Errors DTR RTS DAT");
        EXPECT_EQ(lines[at + 2], dashes);
        for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::regex_match(lines[at + 3 + row], portPair)) << lines[at + 3 + row];
        EXPECT_EQ(lines[at + 7], dashes);
    }
    EXPECT_TRUE(std::regex_match(lines[18], std::regex(R"(Tx-total=[1-9][0-9]*  Tx-errs=0  Rx-total=[0-9]+  Rx-errs=0  Cmp-Errs=0)")))
        << lines[18];
    EXPECT_EQ(lines[19] + "\n", kKeyLine);
    // The statistics thread is waited for after S: its halt line follows the
    // last drawing, and the results follow the halt line.
    const std::string halt = " \n\n Sending signal to halt test - Please Wait.\n";
    ASSERT_GE(results, halt.size());
    EXPECT_EQ(out.substr(results - halt.size(), halt.size()), halt);
    EXPECT_EQ(out.rfind(kKeyLine, results) + strlen(kKeyLine), results - halt.size());
    EXPECT_EQ(out.substr(results), "\n 0 - passed\n 1 - passed\n\n");
    // Every port thread ended with its flushes.
    const std::vector<TraceRequest> trace = run.Trace();
    for (int ctl = 0; ctl < 2; ++ctl) {
        for (int port = 0; port < 8; ++port) {
            const TraceRequest* last = nullptr;
            for (const TraceRequest& r : trace)
                if (r.ctl == ctl && r.port == port) last = &r;
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->req, "ReqChannelCommand") << ctl << "/" << port;
            EXPECT_EQ(last->cmd, 0) << ctl << "/" << port;
        }
    }
}

// D through the terminal: DTR goes active on every port and the port threads
// show it; a port whose DSR does not follow is logged and counted.
TEST_F(BenchThreadsPtyTest, ToggleKeysThroughTheTerminal) {
    ProgramRun run = Run();
    run.speed = 10;
    run.WriteRack(Rack(R"({"devID": "0x67", "ports": {"2": {"stuck": {"DSR": 0}}}})"));
    ASSERT_TRUE(run.Start({"0", "1", "0"}));
    ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
    run.pty.TypeKeys("D");
    // Each port thread reads DTR back before its next block; within a few
    // drawings the column shows it active on every port, and port 2 counts
    // the error of its DSR, which stays inactive.
    const std::regex first(R"( 0 +[0-9]+ +[0-9]+ +0  1   0   .  \|  1 +[0-9]+ +[0-9]+ +0  1   0   .)");
    const std::regex second(R"( 2 +[0-9]+ +[0-9]+ +1  1   0   .  \|  3 +[0-9]+ +[0-9]+ +0  1   0   .)");
    bool shown = false;
    std::vector<std::string> lines;
    for (int drawing = 0; drawing < 40 && !shown; ++drawing) {
        ASSERT_TRUE(run.WaitFor(kKeyLine, 30));
        const std::string out = run.Out();
        lines = Lines(LastDrawing(out, out.size()));
        shown = lines.size() >= 7 && std::regex_match(lines[5], first) && std::regex_match(lines[6], second);
    }
    EXPECT_TRUE(shown) << (lines.size() >= 7 ? lines[5] + "\n" + lines[6] : run.Out());
    StopAndEnd(run);
    const std::string out = run.Out();
    EXPECT_EQ(out.substr(ResultsAt(out)), "\n 0 - passed\n\n  0: 2 FAIL: DTR=active GetDsrState()==inactive\n");
    const std::vector<TraceRequest> toggles = TogglesAfterSetUp(run.Trace());
    ASSERT_EQ(toggles.size(), 4u);
    for (const TraceRequest& t : toggles) EXPECT_EQ(t.value & 0x06, 0x02);
}

// Keys typed before the first poll wait in the terminal and are read one per
// poll: x is dropped, D drives DTR active, the second D inactive, then S.
TEST_F(BenchThreadsPtyTest, EarlyKeysAreReadOnePerPoll) {
    ProgramRun run = Run();
    run.speed = 10;
    run.WriteRack(Rack(R"({"devID": "0x67"})"));
    ASSERT_TRUE(run.Start({"0", "1", "0"}));
    ASSERT_TRUE(run.WaitFor(" Created DTR/RTS/Quit key monitor thread\n", 30)) << run.Out();  // the keyboard is raw
    run.pty.TypeKeys("xDDS");
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_TRUE(run.pty.TerminalRestored());
    const std::vector<TraceRequest> toggles = TogglesAfterSetUp(run.Trace());
    ASSERT_EQ(toggles.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(toggles[i].port, i % 4);
        EXPECT_EQ(toggles[i].value & 0x06, i < 4 ? 0x02 : 0x00) << i;
    }
    EXPECT_GE(toggles[4].t - toggles[3].t, 50000);  // the next key one poll later
    EXPECT_EQ(Count(run.Out(), "FAIL"), 0);
}

TEST_F(BenchThreadsPtyTest, ToggleKeysDoNothingInTheAsicTestOrRs422) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"ASIC", {"1", "1", "0"}}, {"RS422", {"0", "2", "0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run(BENCH_THREADS_DRIVER, std::string("toggle-") + c.what, true);
        run.speed = 10;
        run.WriteRack(Rack(R"({"devID": "0x67"})"));
        ASSERT_TRUE(run.Start(c.args));
        ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
        run.pty.TypeKeys("DRdr");
        ASSERT_TRUE(run.WaitFor(kKeyLine, 30));
        ASSERT_TRUE(run.WaitFor(kKeyLine, 30));
        StopAndEnd(run);
        EXPECT_TRUE(TogglesAfterSetUp(run.Trace()).empty());
        EXPECT_EQ(run.Out().substr(ResultsAt(run.Out())), "\n 0 - passed\n\n");
    }
}

// SHOW EEPROM: no statistics; S ends the key monitor and the dumps run to
// their end. Each EEPROM read takes 30 s here, so the key monitor (in debug
// mode, which says when S ends it) reads S while both dumps still wait for
// theirs; S is typed once the keyboard is raw, so the terminal never echoes it.
TEST_F(BenchThreadsPtyTest, ShowEepromWithTheKeyMonitor) {
    ProgramRun run = Run();
    run.speed = 10;
    const std::string slowRead = R"("faults": [{"req": "ReqEeprom", "delayUs": 30000000}])";
    run.WriteRack(Rack(R"({"devID": "0x67", "eeprom": {"hex": "0102030400000000000000000000ff06"}, )" + slowRead +
                       R"(}, {"devID": "0x43", "eeprom": "blank", )" + slowRead + "}"));
    ASSERT_TRUE(run.Start({"2", "1", "0", "debug"}));
    ASSERT_TRUE(run.WaitFor(" Created DTR/RTS/Quit key monitor thread\n", 30)) << run.Out();
    run.pty.TypeKeys("S");
    ASSERT_TRUE(run.WaitExit(90)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_TRUE(run.pty.TerminalRestored());
    const std::string out = run.Out();
    const size_t stopped = out.find("\n Exiting DTR/RTS toggle polling thread.\n");
    ASSERT_NE(stopped, std::string::npos) << out;
    const size_t first = out.find("\nEEPROM of [7310240 Halcyon 4J RJ45]\n01 02 03 04 00 00 00 00 00 00 00 00 00 00 FF 06 \n");
    const size_t second = out.find("\nEEPROM of [7310114 Zephyrin 16 Ext Intf]\nFF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF \n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_GT(first, stopped);
    EXPECT_GT(second, stopped);
    EXPECT_EQ(out.find("Press 'S'"), std::string::npos);
    EXPECT_EQ(out.find("Sending signal"), std::string::npos);
    EXPECT_EQ(out.substr(ResultsAt(out)), "\n 0 - passed\n 1 - passed\n\n");
}

// Debug mode: drawings follow each other without clearing, 5 s apart; the key
// monitor says goodbye on S.
TEST_F(BenchThreadsPtyTest, DebugModeDrawingsFollowEachOther) {
    ProgramRun run = Run();
    run.speed = 10;
    run.WriteRack(Rack(R"({"devID": "0x67"})"));
    ASSERT_TRUE(run.Start({"0", "1", "0", "debug"}));
    ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kKeyLine, 30)) << run.Out();
    run.pty.TypeKeys("S");
    ASSERT_TRUE(run.WaitFor("\n Exiting DTR/RTS toggle polling thread.\n", 30)) << run.Out();
    ASSERT_TRUE(run.WaitExit(60));
    EXPECT_EQ(run.Status(), 0);
    const std::string out = run.Out();
    EXPECT_EQ(out.find(kClear), std::string::npos);
    EXPECT_EQ(out.find("Tidewarden Bench Test"), std::string::npos);
    EXPECT_GE(Count(out, std::string(kKeyLine) + "\n*** 67: 7310240 Halcyon 4J RJ45 ***\n"), 1);
}

// Sixteen 32-port boards: 512 port threads, the key monitor and the
// statistics thread run together and all end on S.
TEST_F(BenchThreadsPtyTest, SixteenBoardsRunAndStopCleanly) {
    ProgramRun run = Run();
    run.speed = 2;
    run.UseRack(std::string(TIDE_SIM_RACKS) + "/sixteen-boards.json");
    ASSERT_TRUE(run.Start({"0", "1", "0"}));
    ASSERT_TRUE(run.WaitFor(kKeyLine, 60)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kKeyLine, 60)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kKeyLine, 60)) << run.Out();
    StopAndEnd(run, 120);
    const std::string out = run.Out();
    std::string results;
    for (int i = 0; i < 16; ++i) results += "\n " + std::to_string(i) + " - passed";
    EXPECT_EQ(out.substr(ResultsAt(out)), results + "\n\n");
    const std::vector<std::string> lines = Lines(LastDrawing(out, ResultsAt(out)));
    ASSERT_EQ(lines.size(), 2u + 16 * (4 + 16) + 2);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                                 std::regex(R"(Tx-total=[1-9][0-9]*  Tx-errs=0  Rx-total=[1-9][0-9]*  Rx-errs=0  Cmp-Errs=0)")))
        << lines[lines.size() - 2];
    // Every port wrote, and ended with its flushes.
    const std::vector<TraceRequest> trace = run.Trace();
    std::vector<const TraceRequest*> last(16 * 32, nullptr);
    std::vector<int> writes(16 * 32, 0);
    for (const TraceRequest& r : trace) {
        if (r.ctl < 0 || r.port < 0 || r.port >= 32) continue;
        last[r.ctl * 32 + r.port] = &r;
        if (r.req == "ReqWriteData") ++writes[r.ctl * 32 + r.port];
    }
    for (int i = 0; i < 16 * 32; ++i) {
        EXPECT_GE(writes[i], 1) << i / 32 << "/" << i % 32;
        ASSERT_NE(last[i], nullptr);
        EXPECT_EQ(last[i]->req + "/" + std::to_string(last[i]->cmd), "ReqChannelCommand/0") << i / 32 << "/" << i % 32;
    }
}

}  // namespace
