// portLoopbackDataTest and InternalLoopbackTest on the simulator's fast clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "channel_commands.h"
#include "data_sim.h"
#include "hex_dump.h"
#include "internal_loopback_test.h"
#include "loopback_test.h"
#include "port_settings.h"
#include "test_pattern.h"

namespace {

using namespace datatest;

// The whole output of a run that passes its block phase; failures after that phase print their
// text after these 28 dots.
const std::string kDots28(28, '.');

// A board with no plugs: only the ASIC's own loop brings data back.
Controller* UnpluggedBoard(bool secondAsic, const std::string& extra = "") {
    // With no plug on any port, data only comes back when the port's internal loop is closed;
    // extra is spliced in as further JSON members of the board.
    std::string more = R"("plug": "none")";
    if (!extra.empty()) more += ", " + extra;
    return StartBoard(OneBoardRack(secondAsic ? 0x61 : 0x43, secondAsic, more), secondAsic);
}

// Sets interface mode, rate and internal loop through the driver, then clears the trace so later
// trace checks see only the requests of the run under test.
void LoopPort(int port, unsigned baud, bool internal, Controller* c) {
    SetIntfMode(DeviceFd(), port, internal ? 0 : 1, c);  // a plug needs a line interface
    SetBaudRate(DeviceFd(), port, static_cast<int>(baud), c);
    SetInternalLoopback(DeviceFd(), port, internal ? 1 : 0, c);
    SimTraceClear(true);
}

// Rebuilds the PortDataRequest the driver received from the raw bytes kept in the trace; the
// record starts zeroed, so a size mismatch fails the EXPECT and leaves an all-zero record rather
// than leftover stack bytes.
PortDataRequest RecordOf(const SimTraceLine& line) {
    PortDataRequest req;
    memset(&req, 0, sizeof(req));
    std::vector<uint8_t> raw = RawBytes(line);
    EXPECT_EQ(raw.size(), sizeof(req));
    if (raw.size() == sizeof(req)) memcpy(&req, raw.data(), sizeof(req));
    return req;
}

// Runs portLoopbackDataTest with stdout captured into out and returns its result, 0 on a pass and
// -1 on a failure in these tests.
int RunTest(int port, unsigned baud, Controller* c, std::string* out) {
    int result = 0;
    *out = StdoutOf([&] { result = portLoopbackDataTest(DeviceFd(), c, port, baud); });
    return result;
}

// The lower rate gets the longer limit; the same figures appear as max= in the timeout text below.
TEST(LoopbackDataTest, TimeLimitPerBlock) {
    EXPECT_NEAR(LoopbackBlockTimeLimit(921600), 0.105556, 1e-6);
    EXPECT_NEAR(LoopbackBlockTimeLimit(115200), 0.144444, 1e-6);
}

TEST(LoopbackDataTest, PassesThroughTheInternalLoopback) {
    Controller* c = UnpluggedBoard(false);
    LoopPort(5, 921600, true, c);
    std::string out;
    EXPECT_EQ(RunTest(5, 921600, c, &out), 0);
    EXPECT_EQ(out, kDots28);

    std::vector<SimTraceLine> trace = SimTrace();
    for (const SimTraceLine& line : trace) {
        ASSERT_EQ(line.port, 5) << line.text;
        ASSERT_TRUE(line.req == "ReqChannelCommand" || line.req == "ReqWriteData" ||
                    line.req == "ReqReadData" || line.req == "ReqGetFifoCnt")
            << "the test changes no port setting: " << line.text;
    }
    ASSERT_GE(trace.size(), 2u);
    // The run opens by flushing the receive FIFO, then the transmit FIFO, before any block is
    // written.
    EXPECT_EQ(trace[0].cmd, CmdFlushRxFifo);
    EXPECT_EQ(trace[1].cmd, CmdFlushTxFifo);

    // 96 blocks of 512 in mode 2, then 8 single priority bytes.
    auto writes = TraceOf(trace, "ReqWriteData");
    ASSERT_EQ(writes.size(), 104u);
    std::vector<uint8_t> expected(kPatternBlockBytes);
    size_t w = 0;
    // Regenerates the expected blocks row by row in list order up to the PatternEnd row, with w
    // counting blocks across rows so it indexes the 96 block writes.
    for (const TestPattern* row = FullPatternList; row->kind != PatternEnd; ++row) {
        // Called once per row, before any block of that row is filled.
        BeginPatternRow(row);
        for (int b = 0; b < row->blocks; ++b, ++w) {
            FillPatternBlock(row, b, expected.data());
            PortDataRequest sent = RecordOf(writes[w]);
            ASSERT_EQ(sent.count, 512) << w;
            ASSERT_EQ(sent.mode, 2) << w;
            ASSERT_EQ(sent.priority, 0) << w;
            ASSERT_EQ(memcmp(sent.data, expected.data(), 512), 0) << "block " << w;
        }
    }
    // The priority bytes are the start of the last random block.
    srand(0);
    // Discards 63 × 512 = 32256 values, one per byte of the random blocks before the last, so the
    // next eight rand() calls give that block's first eight bytes.
    for (int i = 0; i < 63 * 512; ++i) rand();
    for (int i = 0; i < 8; ++i) {
        PortDataRequest sent = RecordOf(writes[96 + static_cast<size_t>(i)]);
        EXPECT_EQ(sent.count, 1);
        EXPECT_EQ(sent.mode, 0);
        EXPECT_EQ(sent.priority, 1);
        EXPECT_EQ(sent.data[0], static_cast<uint8_t>(rand())) << i;
    }

    auto reads = TraceOf(trace, "ReqReadData");
    // 96 block reads of 512 bytes at priority 0, then one read asking for all 8 priority bytes at
    // priority 1.
    ASSERT_EQ(reads.size(), 97u);
    for (size_t r = 0; r < 96; ++r) {
        ASSERT_EQ(ExtraInt(reads[r], "asked"), 512);
        ASSERT_EQ(ExtraInt(reads[r], "mode"), 0);
        ASSERT_EQ(ExtraInt(reads[r], "priority"), 0);
    }
    EXPECT_EQ(ExtraInt(reads[96], "asked"), 8);
    EXPECT_EQ(ExtraInt(reads[96], "mode"), 0);
    EXPECT_EQ(ExtraInt(reads[96], "priority"), 1);

    // Between the last block and the first priority byte: flush TX, then RX.
    std::vector<std::string> between;
    bool afterLastRead = false;
    int readsSeen = 0;
    for (const SimTraceLine& line : trace) {
        // The && keeps readsSeen counting only ReqReadData lines; the 96th is the last block read,
        // and collection stops at the next write, the first priority byte.
        if (line.req == "ReqReadData" && ++readsSeen == 96) {
            afterLastRead = true;
            continue;
        }
        if (afterLastRead && line.req == "ReqWriteData") break;
        if (afterLastRead) between.push_back(line.req + ":" + std::to_string(line.cmd));
    }
    // Command 1 is the TX flush and 0 the RX flush, in that order.
    EXPECT_EQ(between, (std::vector<std::string>{"ReqChannelCommand:1", "ReqChannelCommand:0"}));
}

// Port 0 without its internal loop and with no plug gets nothing back, so the first block waits
// out its limit and the run returns -1, at both rates.
TEST(LoopbackDataTest, NothingComingBackTimesOut) {
    struct Case {
        unsigned baud;
        const char* limit;
    };
    const Case cases[] = {{921600, "0.105556"}, {115200, "0.144444"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.baud);
        Controller* c = UnpluggedBoard(false);
        LoopPort(0, k.baud, false, c);
        std::string out;
        const int64_t before = NowUs();
        EXPECT_EQ(RunTest(0, k.baud, c, &out), -1);
        // The limit text is parsed once for both the wall-clock bound and the printed max, e.g.
        // 0.105556 gives 105556 µs.
        const int64_t limitUs = static_cast<int64_t>(atof(k.limit) * 1e6);
        const int64_t took = NowUs() - before;
        EXPECT_GE(took, limitUs);
        // Expected shape: one dot, a newline, "max=<limit> delta=<seconds>", then the FIFO counts
        // and "loopback data timeout"; delta is read from just after this head.
        const std::string head = std::string(".\nmax=") + k.limit + " delta=";
        ASSERT_EQ(out.substr(0, head.size()), head) << out;
        double delta = atof(out.c_str() + head.size());
        EXPECT_GT(delta, atof(k.limit));
        // delta must exceed the limit yet not the measured wall time; the extra half microsecond
        // absorbs rounding when seconds are scaled back to microseconds.
        EXPECT_LE(delta * 1e6, static_cast<double>(took) + 0.5) << "the time the test really took";
        const std::string tail = ", txFifoCount=0 rxFifoCount=0 loopback data timeout\n";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;

        // The block was written once and polled until the limit, on the
        // simulator's clock; nothing is flushed on the way out.
        std::vector<SimTraceLine> trace = SimTrace();
        auto writes = TraceOf(trace, "ReqWriteData");
        auto polls = TraceOf(trace, "ReqGetFifoCnt");
        ASSERT_EQ(writes.size(), 1u);
        ASSERT_FALSE(polls.empty());
        // Polled at least a millisecond apart, and no longer than the limit:
        // every poll but the last came before the limit, counted from the
        // block's start, which lies before the first poll.
        ASSERT_GE(polls.size(), 2u);
        for (size_t i = 1; i < polls.size(); ++i)
            EXPECT_GE(polls[i].timeUs - polls[i - 1].timeUs, 1000) << "poll " << i;
        for (size_t i = 0; i + 1 < polls.size(); ++i)
            EXPECT_LE(polls[i].timeUs - polls.front().timeUs, limitUs) << "poll " << i;
        // The run ends on a poll: no read and no flush follow the timeout.
        EXPECT_EQ(trace.back().req, "ReqGetFifoCnt");
        EXPECT_TRUE(TraceOf(trace, "ReqReadData").empty());
    }
}

// Port 4 has a DB25 plug set to corrupt the looped data, so each run fails at its first block,
// printing only ". mismatch " normally and TX and RX hex dumps when DebugMode is set.
TEST(LoopbackDataTest, ChangedByteIsAMismatchWithDumpsOnlyUnderTrace) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Controller* c = UnpluggedBoard(false, R"("ports": {"4": {"plug": {"type": "DB25", "corrupt": 1.0}}})");
        LoopPort(4, 921600, false, c);
        // DebugMode is global: it is set only around the call and reset before any ASSERT can
        // return early, so later tests start with it off.
        DebugMode = debug;
        std::string out;
        testing::internal::CaptureStderr();  // tidediag's library traces, not looked at here
        int result = RunTest(4, 921600, c, &out);
        testing::internal::GetCapturedStderr();
        DebugMode = 0;
        EXPECT_EQ(result, -1);
        if (!debug) {
            EXPECT_EQ(out, ". mismatch ");
            continue;
        }
        // The first block is 512 zero bytes, so the TX dump equals HexDump of zeros; the RX dump
        // has the same length but differs.
        const unsigned char zeros[512] = {};
        const std::string zeroDump = StdoutOf([&] { HexDump(zeros, 512); });
        const std::string head = ". mismatch TX:\n" + zeroDump + "RX:\n";
        ASSERT_EQ(out.substr(0, head.size()), head);
        std::string rx = out.substr(head.size());
        EXPECT_EQ(rx.size(), zeroDump.size());
        EXPECT_NE(rx, zeroDump);
        EXPECT_EQ(rx.substr(0, 6), "\n0000 ");
    }
}

// Each fault names a request, optionally its nth occurrence, and either an errno or result fields
// to overwrite; the dots show how far the run got, e.g. a short third write prints three dots, and
// the 97th write is the first priority byte after the 96 blocks.
TEST(LoopbackDataTest, EachFailureStopsWithItsText) {
    struct Case {
        const char* fault;
        std::string out;
    };
    const Case cases[] = {
        {R"({"req": "ReqWriteData", "errno": "EIO"})", ". send failure "},
        {R"({"req": "ReqWriteData", "nth": 3, "set": {"count": 100}})", "... send failure "},
        {R"({"req": "ReqGetFifoCnt", "errno": "EIO"})", ". GetFifoCnt failed "},
        {R"({"req": "ReqReadData", "errno": "EIO"})", ". read data failed "},
        {R"({"req": "ReqReadData", "nth": 2, "set": {"count": 511}})", ".. read data failed "},
        {R"({"req": "ReqWriteData", "nth": 97, "errno": "EIO"})", kDots28 + " tx priority byte failed "},
        {R"({"req": "ReqWriteData", "nth": 100, "set": {"count": 0}})", kDots28 + " tx priority byte failed "},
        {R"({"req": "ReqReadData", "nth": 97, "errno": "EIO"})", kDots28 + " read priority byte failed "},
        {R"({"req": "ReqReadData", "nth": 97, "set": {"count": 7}})", kDots28 + " read priority byte failed "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Controller* c = UnpluggedBoard(false, std::string(R"("faults": [)") + k.fault + "]");
        LoopPort(1, 921600, true, c);
        std::string out;
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunTest(1, 921600, c, &out), -1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, k.out);
        // Nothing is flushed after the failing step.
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_FALSE(trace.empty());
        EXPECT_NE(trace.back().req, "ReqChannelCommand");
    }
}

// The settings requests one port receives, in order.
std::vector<std::string> SettingsOf(const std::vector<SimTraceLine>& trace, int port) {
    std::vector<std::string> out;
    for (const SimTraceLine& line : trace) {
        if (line.port != port) continue;
        if (line.req == "ReqSetIntfMode" || line.req == "ReqSetBaudDivisor" ||
            line.req == "ReqSetInternalLoopback")
            out.push_back(line.req + "=" + std::to_string(line.value));
    }
    return out;
}

// What every port receives from the internal loopback self-test: mode 0, divisor 0 (921600 in the
// rate table) with the loop closed, then divisor 47 (19200) with the loop opened.
const std::vector<std::string> kPortSettings = {
    "ReqSetIntfMode=0", "ReqSetBaudDivisor=0", "ReqSetInternalLoopback=1",
    "ReqSetBaudDivisor=47", "ReqSetInternalLoopback=0",
};

// %2d right-aligns the port number, e.g. "ASIC 1 port  3 ".
std::string PortLine(int asic, int port, const std::string& body) {
    char label[32];
    snprintf(label, sizeof(label), "ASIC %d port %2d ", asic, port);
    return label + body;
}

TEST(InternalLoopbackSelfTest, FailingPortsDoNotStopTheNext) {
    // Port 2 cannot send; port 9's loop cannot be closed, so nothing comes back.
    Controller* c = UnpluggedBoard(false, R"("faults": [{"req": "ReqWriteData", "port": 2, "errno": "EIO"},)"
                                          R"( {"req": "ReqSetInternalLoopback", "port": 9, "errno": "EIO"}])");
    int result = -1;
    testing::internal::CaptureStderr();
    std::string out = StdoutOf([&] { result = InternalLoopbackTest(DeviceFd(), c); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);

    std::string expected = "Internal loopback test\n";
    for (int j = 1; j <= 16; ++j) {
        std::string body = kDots28 + " PASS\n";
        if (j == 3) body = ". send failure  FAIL\n";
        if (j == 10) body = ".\nmax=0.105556 delta=D, txFifoCount=0 rxFifoCount=0 loopback data timeout\n FAIL\n";
        expected += PortLine(1, j, body);
    }
    // The measured delta varies between runs, so it is masked before comparing.
    EXPECT_EQ(std::regex_replace(out, std::regex("delta=[0-9.]+"), "delta=D"), expected);

    std::vector<SimTraceLine> trace = SimTrace();
    // Failing ports still get the full settings sequence, and a one-ASIC board sees no request on
    // port 16 or above.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(SettingsOf(trace, p), kPortSettings) << "port " << p;
    for (const SimTraceLine& line : trace) ASSERT_LT(line.port, 16) << line.text;
}

// One pause of the self-tests, seen in the trace as the least time between
// two requests that follow each other.
struct PauseCase {
    const char* name;
    bool (*from)(const SimTraceLine&);
    bool (*to)(const SimTraceLine&);
    int64_t leastUs;
    size_t pairs;  // times the pair occurs in the run; 0: at least once
};

// Extra gives the priority field as text, hence the string compare.
bool IsBlockWrite(const SimTraceLine& l) { return l.req == "ReqWriteData" && Extra(l, "priority") == "0"; }
bool IsPriorityWrite(const SimTraceLine& l) { return l.req == "ReqWriteData" && Extra(l, "priority") == "1"; }
bool IsBlockRead(const SimTraceLine& l) { return l.req == "ReqReadData" && Extra(l, "priority") == "0"; }
bool IsPoll(const SimTraceLine& l) { return l.req == "ReqGetFifoCnt"; }
bool IsLoopOn(const SimTraceLine& l) { return l.req == "ReqSetInternalLoopback" && l.value == 1; }
bool IsLoopOff(const SimTraceLine& l) { return l.req == "ReqSetInternalLoopback" && l.value == 0; }
bool IsRxFlush(const SimTraceLine& l) { return l.req == "ReqChannelCommand" && l.cmd == CmdFlushRxFifo; }
bool IsModeSet(const SimTraceLine& l) { return l.req == "ReqSetIntfMode"; }
bool IsAnything(const SimTraceLine&) { return true; }

TEST(InternalLoopbackSelfTest, KeepsItsPausesBetweenRequests) {
    // Port 1 runs the whole test; ports 2-16 fail their first block at once,
    // so that they show only the set-up around it.
    std::string faults = R"("faults": [)";
    for (int p = 1; p < 16; ++p)
        faults += (p > 1 ? ", " : "") + std::string(R"({"req": "ReqWriteData", "errno": "EIO", "port": )") +
                  std::to_string(p) + "}";
    faults += "]";
    Controller* c = UnpluggedBoard(false, faults);
    testing::internal::CaptureStderr();
    std::string out = StdoutOf([&] { InternalLoopbackTest(DeviceFd(), c); });
    testing::internal::GetCapturedStderr();
    // Only the header and port 1's line are checked; the other ports fail on purpose.
    ASSERT_EQ(out.substr(0, out.find('\n', out.find("port  1"))), "Internal loopback test\n" +
              PortLine(1, 1, kDots28 + " PASS"));

    // The counts follow from the faults: all 16 ports close their loop and flush; only port 1
    // writes and reads its 96 blocks (95 gaps between them), reaches the final flush and sends 8
    // priority bytes; each of the 15 later ports' mode request follows the previous port's loop
    // opening.
    const PauseCase cases[] = {
        {"settle after the internal loop is closed", IsLoopOn, IsRxFlush, 10000, 16},
        {"first poll of a block", IsBlockWrite, IsPoll, 1000, 96},
        {"between polls", IsPoll, IsPoll, 1000, 0},
        {"between blocks", IsBlockRead, IsBlockWrite, 5000, 95},
        {"after the flushes that end the blocks", IsRxFlush, IsPriorityWrite, 10000, 1},
        {"after each priority byte", IsPriorityWrite, IsAnything, 10000, 8},
        {"settle after the internal loop is opened", IsLoopOff, IsModeSet, 10000, 15},
    };
    const std::vector<SimTraceLine> trace = SimTrace();
    for (const PauseCase& k : cases) {
        SCOPED_TRACE(k.name);
        size_t pairs = 0;
        // Only adjacent lines form a pair, so each pause is a gap between two requests with
        // nothing in between.
        for (size_t i = 0; i + 1 < trace.size(); ++i) {
            if (!k.from(trace[i]) || !k.to(trace[i + 1])) continue;
            ++pairs;
            EXPECT_GE(trace[i + 1].timeUs - trace[i].timeUs, k.leastUs) << trace[i].text << "\n" << trace[i + 1].text;
        }
        if (k.pairs == 0)
            EXPECT_GT(pairs, 0u);
        else
            EXPECT_EQ(pairs, k.pairs);
    }
}

// A board with the second ASIC tests 32 ports, numbered 1 to 16 again under ASIC 2, all passing.
TEST(InternalLoopbackSelfTest, SecondAsicGivesThirtyTwoLines) {
    Controller* c = UnpluggedBoard(true);
    int result = -1;
    std::string out = StdoutOf([&] { result = InternalLoopbackTest(DeviceFd(), c); });
    EXPECT_EQ(result, 0);
    std::string expected = "Internal loopback test\n";
    for (int a = 1; a <= 2; ++a)
        for (int j = 1; j <= 16; ++j) expected += PortLine(a, j, kDots28 + " PASS\n");
    EXPECT_EQ(out, expected);

    std::vector<SimTraceLine> trace = SimTrace();
    for (int p = 0; p < 32; ++p) EXPECT_EQ(SettingsOf(trace, p), kPortSettings) << "port " << p;
    // Ports in ascending order: the first request on port 16 follows the last on port 15.
    int lastPort = 0;
    // Port numbers never go back down, so each port is finished before the next starts, ending at
    // port 31.
    for (const SimTraceLine& line : trace) {
        ASSERT_GE(line.port, lastPort) << line.text;
        lastPort = line.port;
    }
    EXPECT_EQ(lastPort, 31);
}

}  // namespace
