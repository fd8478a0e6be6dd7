// The pace of PortIoTest on the simulator's trace: the pauses it keeps
// between its requests, the one clock its drain and receive waits share, the
// dots of a long wait and the read tries. Every time is read on the virtual
// clock and bounded from below by a request that came before it, so a busy
// host can only lengthen what is measured; the one bound from above, on the
// receive polls' pace, takes the median of many gaps, which the odd request
// a busy host delays does not move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_sim_fixture.h"
#include "menus.h"
#include "port_io_test.h"
#include "trace_pauses.h"

namespace {

constexpr int kPort = 2;  // "port 3" on the screen

class PortIoPaceTest : public DiagSimTest {
protected:
    // Runs PortIoTest on port 3 of an Octa whose card type is cut down to
    // RS422 only (one mode pass, then the interrupt test); `keys` are
    // further keys of the board.
    std::string RunRs422(const std::string& keys = "") {
        LoadRack(DiagRack({0x45}, "\"DB9\"", {keys}));
        InstalledCardTypes[0].modes = kModeRs422;
        StartCapture();
        PortIoTest(DeviceFd, kPort, &InstalledCardTypes[0], &InstalledCards[0]);
        return StopCapture();
    }
    // The port's requests of the mode pass: up to the interrupt test's own
    // mode setting.
    std::vector<SimTraceLine> ModePass() {
        std::vector<SimTraceLine> out;
        for (const SimTraceLine& line : PortTrace(kPort)) {
            if (Is(line, "ReqSetIntfMode") && !out.empty()) break;
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(PortIoPaceTest, KeepsItsPausesBetweenRequests) {
    // The first 20 receive polls (the port's polls 2 to 21, after the drain
    // poll) find nothing yet and the first read try fails, so the pauses
    // between polls and between tries show too; the polls are enough for a
    // median that bounds their pace from above as well.
    std::string faults = R"("faults": [{"req": "ReqReadData", "port": 2, "nth": 1, "errno": "EAGAIN"})";
    for (int nth = 2; nth <= 21; ++nth)
        faults += R"(, {"req": "ReqGetFifoCnt", "port": 2, "set": {"value2": 0}, "nth": )" + std::to_string(nth) + "}";
    RunRs422(faults + "]");
    EXPECT_TRUE(LoggedFailures().empty());

    PauseTable pauses({
        {"mode set to first flush", {2000}},
        {"flush to drain poll (chunk load)", {40000}},
        {"chunk write to receive poll", {100000}},
        {"receive poll to receive poll", {30000, 40000}},
        {"receive wait to read", {130000}},
        {"read try to read try", {30000}},
        {"read to flush (before the compare)", {100000}},
        {"priority write to priority read", {10000}},
    });
    const std::vector<SimTraceLine> pass = ModePass();
    bool afterWrite = false;
    for (size_t i = 1; i < pass.size(); ++i) {
        const SimTraceLine& prev = pass[i - 1];
        const SimTraceLine& line = pass[i];
        const char* kind = nullptr;
        if (Is(prev, "ReqSetIntfMode") && Is(line, "ReqChannelCommand")) kind = "mode set to first flush";
        if (Is(prev, "ReqChannelCommand") && Is(line, "ReqGetFifoCnt")) kind = "flush to drain poll (chunk load)";
        if (IsChunkWrite(prev) && Is(line, "ReqGetFifoCnt"))
            kind = "chunk write to receive poll";
        if (Is(prev, "ReqGetFifoCnt") && Is(line, "ReqGetFifoCnt") && afterWrite)
            kind = "receive poll to receive poll";
        if (Is(prev, "ReqGetFifoCnt") && Is(line, "ReqReadData")) kind = "receive wait to read";
        if (IsChunkRead(prev) && IsChunkRead(line))
            kind = "read try to read try";
        if (IsChunkRead(prev) && Is(line, "ReqChannelCommand"))
            kind = "read to flush (before the compare)";
        if (Is(prev, "ReqWriteData") && IsPriority(prev) && Is(line, "ReqReadData"))
            kind = "priority write to priority read";
        if (Is(line, "ReqWriteData")) afterWrite = !IsPriority(line);
        if (Is(line, "ReqReadData") || Is(line, "ReqChannelCommand")) afterWrite = false;
        pauses.Add(kind, prev, line);
    }
    pauses.ExpectEveryPauseKept();
}

// The receive polls after the chunk write, up to the next other request.
std::vector<long long> ReceivePolls(const std::vector<SimTraceLine>& pass) {
    std::vector<long long> polls;
    bool afterWrite = false;
    for (const SimTraceLine& line : pass) {
        if (IsChunkWrite(line)) {
            afterWrite = true;
        } else if (Is(line, "ReqGetFifoCnt") && afterWrite) {
            polls.push_back(line.timeUs);
        } else if (afterWrite) {
            break;
        }
    }
    return polls;
}

TEST_F(PortIoPaceTest, TheReceiveWaitRunsOnTheDrainWaitsClock) {
    // No plug; the first drain poll takes 5 s and still finds the transmit
    // FIFO busy. The receive wait that follows the write ends 14 s after the
    // drain wait began, not 14 s after the write.
    const std::string out = RunRs422(
        R"("ports": {"2": {"plug": "none"}}, "faults": [{"req": "ReqGetFifoCnt", "port": 2, "nth": 1,)"
        R"( "delayUs": 5000000, "set": {"value": 7}}])");
    EXPECT_NE(out.find("\nERROR: Port 3 read buffer wait time expired in mode RS422\n"), std::string::npos) << out;

    const std::vector<SimTraceLine> pass = ModePass();
    size_t firstPoll = 0;
    while (firstPoll < pass.size() && !Is(pass[firstPoll], "ReqGetFifoCnt")) ++firstPoll;
    ASSERT_GE(firstPoll, 1u);
    ASSERT_LT(firstPoll, pass.size());
    ASSERT_TRUE(Is(pass[firstPoll - 1], "ReqChannelCommand"));
    const long long beforeClock = pass[firstPoll - 1].timeUs;  // the clock starts after this
    const long long drainStart = pass[firstPoll].timeUs;       // and before this
    long long write = -1;
    for (const SimTraceLine& line : pass)
        if (IsChunkWrite(line)) write = line.timeUs;
    ASSERT_GE(write - drainStart, 5000000) << "the slow drain poll came before the write";

    const std::vector<long long> polls = ReceivePolls(pass);
    ASSERT_GE(polls.size(), 3u);
    // The wait timed out at its first poll more than 14 whole seconds after
    // its start; the poll two before that still came within 15 s of it.
    EXPECT_GE(polls.back() - beforeClock, 14000000);
    EXPECT_LT(polls[polls.size() - 3] - drainStart, 15000000) << "the receive wait started a clock of its own";
}

struct DotCase {
    const char* name;
    std::string keys;
    const char* error;  // the line that ends the mode's chunk loop
    bool receiveWait;   // whose polls count: the receive wait's, else the drain wait's
};

void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }

class PortIoDotTest : public PortIoPaceTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(PortIoDotTest, ALongWaitPrintsADotEveryHundredPolls) {
    const DotCase& c = GetParam();
    const std::string out = RunRs422(c.keys);
    const std::string info = "\nINFO: Testing port 3 in mode RS422\n";
    const size_t from = out.find(info);
    const size_t to = out.find(c.error);
    ASSERT_NE(from, std::string::npos) << out;
    ASSERT_NE(to, std::string::npos) << out;
    const std::string between = out.substr(from + info.size(), to - from - info.size());
    EXPECT_EQ(between.find_first_not_of('.'), std::string::npos) << between;

    // The polls of the wait that timed out; its last poll ends it and prints
    // nothing, each hundredth of the others prints a dot. One more dot opens
    // the chunk.
    const std::vector<SimTraceLine> pass = ModePass();
    std::vector<long long> polls;
    if (c.receiveWait) {
        polls = ReceivePolls(pass);
    } else {
        for (const SimTraceLine& line : pass)
            if (Is(line, "ReqGetFifoCnt")) polls.push_back(line.timeUs);
    }
    ASSERT_GE(polls.size(), 200u) << "a wait this long polls more than 200 times";
    EXPECT_EQ(static_cast<int>(between.size()), 1 + static_cast<int>(polls.size() - 1) / 100);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PortIoDotTest,
    ::testing::Values(DotCase{"ReceiveWait", R"("ports": {"2": {"plug": "none"}})",
                              "\nERROR: Port 3 read buffer wait time expired in mode RS422\n", true},
                      // Slow answers keep the unpaused drain polls to a few hundred.
                      DotCase{"DrainWait",
                              R"("faults": [{"req": "ReqGetFifoCnt", "port": 2, "set": {"value": 7}, "delayUs": 40000}])",
                              "\nERROR: Port 3 send buffer wait time expired in mode RS422\n", false}),
    [](const ::testing::TestParamInfo<DotCase>& info) { return std::string(info.param.name); });

TEST_F(PortIoPaceTest, AChunkIsReadAtMostFifteenTimes) {
    const std::string out = RunRs422(R"("faults": [{"req": "ReqReadData", "port": 2, "priority": 0, "errno": "EAGAIN"}])");
    EXPECT_NE(out.find("\nERROR: Cannot read data from port 3 in mode RS422\n"), std::string::npos) << out;
    int tries = 0;
    for (const SimTraceLine& line : ModePass()) {
        if (Is(line, "ReqWriteData") && IsPriority(line)) break;
        tries += Is(line, "ReqReadData");
    }
    EXPECT_EQ(tries, 15);
}

TEST_F(PortIoPaceTest, ThePortMenuSetsTheCardUpFiftyMillisecondsBeforeItsTest) {
    LoadRack(DiagRack({0x45}, "\"DB9\""));
    InstalledCardTypes[0].modes = kModeRs422;
    ScriptStdin("3\n\n");  // port 3, then ENTER after its results
    StartCapture();
    EXPECT_EQ(PortTestMenu(&InstalledCards[0], 0), kStatePortMenu);
    StopCapture();

    // The card is set up (by its position), then the port test's first
    // request, setting port 3 to RS422, comes 50 ms after the last request
    // of the set-up at the least.
    const std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().req, "ReqSetCard") << trace.front().text;
    EXPECT_EQ(trace.front().value, 0);
    size_t first = 1;
    while (first < trace.size() &&
           !(Is(trace[first], "ReqSetIntfMode") && trace[first].port == kPort && trace[first].value == 2))
        ++first;
    ASSERT_LT(first, trace.size());
    EXPECT_GE(trace[first].timeUs - trace[first - 1].timeUs, 50000) << trace[first - 1].text;
}

}  // namespace
