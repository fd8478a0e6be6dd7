// One port thread against a simulated board: the blocks it sends and counts,
// its pauses, what stops it (S, the test length), its hold while a message is
// shown and the outputs it reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threads_port_fixture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST_F(PortThreadTest, HealthyPortSendsThePatternBlockByBlock) {
    Load(RackOf({{0x67}}));
    CaptureStdout();
    {
        PortThreadRun run(0);
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 5); }, 60000));
        RequestStop();
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    ExpectNoFailure();
    const PortStats& s = Stats();
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.read % kBlockBytes, 0u);
    EXPECT_GE(s.read, 4u * kBlockBytes);
    EXPECT_TRUE(s.written == s.read || s.written == s.read + kBlockBytes) << s.written << " " << s.read;
    EXPECT_EQ(TestTotals.txTotal, s.written);
    EXPECT_EQ(TestTotals.rxTotal, s.read);
    // The last good block b leaves pattern byte 256 b + b.
    uint8_t pattern[kPatternBytes];
    BuildPortPattern(pattern);
    const int last = static_cast<int>(s.read / kBlockBytes) - 1;
    EXPECT_EQ(static_cast<uint8_t>(s.lastByte), pattern[last * kBlockBytes + last]);

    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    const std::vector<int> blocks = WrittenBlocks(port);
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], static_cast<int>(i));
    for (const SimTraceLine& w : Only(port, "ReqWriteData")) {
        EXPECT_EQ(Extra(w, "asked"), "256");
        EXPECT_EQ(Extra(w, "mode"), "2");
        EXPECT_EQ(Extra(w, "priority"), "0");
    }
    for (const SimTraceLine& r : Only(port, "ReqReadData")) {
        EXPECT_EQ(Extra(r, "asked"), "256");
        EXPECT_EQ(Extra(r, "mode"), "2");
    }
    // One pass: mode, flushes, then per block the DTR and RTS read-backs, the
    // transmit wait, the write, the receive wait, the read and the flushes.
    const std::vector<std::string> start = {"mode",  "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo",
                                            "write", "fifo",    "read",    "flushtx", "flushrx", "mdmsig",
                                            "mdmsig", "fifo",   "write",   "fifo",    "read",    "flushtx"};
    const std::vector<std::string> steps = Steps(port);
    ASSERT_GE(steps.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + start.size()), start);
    EXPECT_EQ(Only(port, "ReqSetIntfMode").size(), 1u);
    EXPECT_EQ(Only(port, "ReqSetIntfMode")[0].value, 1);
}

// The pauses of one block, as lower bounds between its requests.
TEST_F(PortThreadTest, BlockPausesAreKept) {
    Load(RackOf({{0x67}}));
    {
        PortThreadRun run(0);
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 4); }, 60000));
        RequestStop();
    }
    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    auto at = [&](size_t i) { return port[i].timeUs; };
    auto next = [&](size_t from, const std::string& name) {
        for (size_t i = from; i < port.size(); ++i)
            if (StepName(port[i]) == name) return i;
        return port.size();
    };
    const size_t mode = next(0, "mode");
    const size_t flushtx = next(mode, "flushtx");
    ASSERT_LT(flushtx + 2, port.size());
    EXPECT_GE(at(flushtx) - at(mode), 20000);          // 20 ms after the mode
    EXPECT_GE(at(flushtx + 2) - at(flushtx + 1), 50000);  // 50 ms after the flushes
    size_t write = 0;
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        write = next(write + 1, "write");
        ASSERT_LT(write, port.size());
        size_t poll = write;  // the transmit wait's first poll
        while (poll > 0 && StepName(port[poll - 1]) == "fifo") --poll;
        ASSERT_EQ(StepName(port[poll - 1]), "mdmsig");
        EXPECT_GE(at(poll) - at(poll - 1), 120000);  // 100 ms, the copy, 20 ms
        const size_t read = next(write, "read");
        ASSERT_LT(read, port.size());
        // Receive polls at least 30 ms apart; the read 200 ms after the last.
        for (size_t i = write + 1; i + 1 < read; ++i) EXPECT_GE(at(i + 1) - at(i), 30000);
        EXPECT_GE(at(read) - at(read - 1), 200000);
        const size_t flush = next(read, "flushtx");
        ASSERT_LT(flush + 2, port.size());
        EXPECT_GE(at(flush) - at(read), 130000);           // compare pause and 30 ms
        EXPECT_GE(at(flush + 2) - at(flush + 1), 100000);  // 100 ms before the next block
    }
}

// S while the port waits: the block is given up without a failure or a
// received count, both FIFOs are flushed and the thread ends. A wait runs out
// only on a clock reading more than 9 whole seconds after its start, and every
// reading the thread decides on before it sees the stop precedes the stop: a
// stop at most 9 whole seconds after the request the wait follows always
// comes first. The cases run on a slow clock, which leaves the test seconds
// of host time for that, and check that it did.
TEST_F(PortThreadTest, StopDuringAWait) {
    struct Case {
        const char* what;
        std::string extra;
        uint64_t written;
        const char* waitFollows;  // the request after which the port waits
    };
    const Case cases[] = {
        {"transmit wait", kTxNeverEmpty, 0, "ReqGetMdmsig"},  // the RTS read-back
        {"receive wait", R"(, "plug": "none")", 256, "ReqWriteData"},
    };
    SimSpeedScope slow(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x67, c.extra}}));
        CaptureStdout();
        long long stopUs;
        long long followsUs = 0;  // when the request before the wait that the test found was made
        {
            PortThreadRun run(0);
            const std::string follows = c.waitFollows;
            ASSERT_TRUE(WaitUntil(
                [&follows, &followsUs](auto& p) {
                    if (p.empty() || p.back().req != "ReqGetFifoCnt") return false;
                    const std::vector<SimTraceLine> before = Only(p, follows);
                    if (before.empty()) return false;
                    followsUs = before.back().timeUs;
                    return true;
                },
                20000));
            SleepMs(500);  // inside the wait
            stopUs = RequestStopNow();
        }
        const std::string out = GetCapturedStdout();
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        // Measured from the request of the wait the test found, not from the
        // last one traced: a late host may have let that wait run out and a
        // new pass begin before the stop.
        ASSERT_LE(WholeSeconds(stopUs) - WholeSeconds(followsUs), 9)
            << "the host ran the test too late for a stop inside the wait";
        EXPECT_EQ(out, "");
        ExpectNoFailure();
        EXPECT_EQ(Stats().written, c.written);
        EXPECT_EQ(Stats().read, 0u);
        EXPECT_EQ(TestTotals.rxTotal, 0u);
        EXPECT_TRUE(Only(port, "ReqReadData").empty());
        const std::vector<std::string> steps = Steps(port);
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
                  (std::vector<std::string>{"fifo", "flushtx", "flushrx"}));
    }
}

// S between read tries: the tries end at once, no receive failure is counted
// and the bytes of the try that was made count as read. (Each short read takes
// 3 s here, so that the stop comes long before the tenth.)
TEST_F(PortThreadTest, StopBetweenReadTries) {
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqReadData", "port": 0, "set": {"count": 100}, "delayUs": 3000000}])"}}));
    CaptureStdout();
    {
        PortThreadRun run(0);
        ASSERT_TRUE(WaitUntil([](auto& p) { return !Only(p, "ReqReadData").empty(); }, 30000));
        RequestStop();
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    ExpectNoFailure();
    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    const size_t reads = Only(port, "ReqReadData").size();
    EXPECT_GE(reads, 1u);
    EXPECT_LT(reads, 10u);
    EXPECT_EQ(Stats().read, 100u);
    const std::vector<std::string> steps = Steps(port);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"read", "flushtx", "flushrx"}));
}

// TestDuration N: no pass starts once more than N whole seconds have passed
// since the thread's start. Each pass here ends at its failing mode request,
// 20 ms after it; the last starts just before the (N+1)-th second. (On a slow
// clock: a host delay of d adds only 2 d to that 20 ms.)
TEST_F(PortThreadTest, NoPassStartsAfterTheDuration) {
    SimSpeedScope slow(2);
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqSetIntfMode", "port": 0, "errno": "EIO"}])"}}));
    TestDuration = 2;
    CaptureStdout();
    long long startUs;
    {
        PortThreadRun run(0);
        startUs = run.StartUs();
        run.Join();  // ends by the duration
    }
    GetCapturedStdout();
    const std::vector<SimTraceLine> modes = Only(PortTrace(SimTrace(), 0, 0), "ReqSetIntfMode");
    ASSERT_GE(modes.size(), 3u);
    // The thread's start lies between the test's clock reading and 100 ms
    // before its first request: one of the whole seconds in between is its own.
    bool matched = false;
    for (long long s : StartSeconds(startUs, modes[0].timeUs)) {
        bool ok = true;
        for (size_t k = 1; k < modes.size(); ++k)  // pass k's time is at least 20 ms after pass k-1's request
            ok = ok && WholeSeconds(modes[k - 1].timeUs + 20000) - s <= TestDuration;
        ok = ok && WholeSeconds(modes.back().timeUs + 900000) - s > TestDuration;  // not a second early
        matched = matched || ok;
    }
    EXPECT_TRUE(matched) << "start " << startUs << " first " << modes[0].timeUs << " last " << modes.back().timeUs;
}

// TestDuration N on a healthy port: the thread stops in the first wait or
// read retry that finds N whole seconds passed, flushes and ends. A wait
// decides on a clock reading taken after the request before its poll (the
// previous poll, or the request the wait follows): once that request lies
// past the N-th second, the poll is the last. On a slow clock, so that host
// delays take little of the test's seconds from its blocks.
TEST_F(PortThreadTest, DurationStopsInsideAWait) {
    SimSpeedScope slow(2);
    Load(RackOf({{0x67}}));
    TestDuration = 3;
    long long startUs;
    {
        PortThreadRun run(0);
        startUs = run.StartUs();
        run.Join();  // ends by the duration
    }
    ExpectNoFailure();
    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    ASSERT_GE(port.size(), 4u);
    EXPECT_EQ(StepName(port[port.size() - 1]), "flushrx");
    EXPECT_EQ(StepName(port[port.size() - 2]), "flushtx");
    EXPECT_EQ(StepName(port[port.size() - 3]), "fifo");
    const size_t last = port.size() - 3;
    bool matched = false;
    for (long long s : StartSeconds(startUs, port[0].timeUs)) {
        const long long durationEnd = (s + TestDuration) * 1000000;
        bool ok = port[last].timeUs >= durationEnd;  // the stop found N seconds
        for (size_t i = 1; i < last; ++i)            // and no earlier poll could have
            if (StepName(port[i]) == "fifo") ok = ok && port[i - 1].timeUs < durationEnd;
        matched = matched || ok;
    }
    std::string tail;  // the requests of the thread's last seconds
    for (const SimTraceLine& l : port)
        if (l.timeUs + 2000000 >= port[last].timeUs) tail += l.text + "\n";
    EXPECT_TRUE(matched) << "start " << startUs << " first request " << port[0].timeUs << "\n" << tail;
    EXPECT_GE(Stats().read, 2u * kBlockBytes);
}

TEST_F(PortThreadTest, DurationZeroRunsUntilStopped) {
    Load(RackOf({{0x67}}));
    TestDuration = 0;
    {
        PortThreadRun run(0);
        // Eight blocks take well over 5 s: no duration stops it.
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 8); }, 90000));
        RequestStop();
    }
    ExpectNoFailure();
    const std::vector<SimTraceLine> writes = Only(PortTrace(SimTrace(), 0, 0), "ReqWriteData");
    EXPECT_GE(writes[7].timeUs - writes[0].timeUs, 4000000);
    EXPECT_GE(Stats().read, 7u * kBlockBytes);
}

// While a failure message is shown in debug mode, no pass starts: the IO test
// keeps reading back the outputs every 75 ms; the ASIC test does nothing.
TEST_F(PortThreadTest, HoldsWhileAMessageIsShown) {
    for (int asic : {0, 1}) {
        SCOPED_TRACE(asic);
        Load(RackOf({{0x67}}));
        AsicLoopbackTest = asic;
        MessageShown = 1;
        {
            PortThreadRun run(0);
            if (asic) {
                SleepMs(1500);
            } else {
                ASSERT_TRUE(WaitUntil([](auto& p) { return p.size() >= 10; }, 10000));
            }
            const std::vector<SimTraceLine> held = PortTrace(SimTrace(), 0, 0);
            if (asic) {
                EXPECT_TRUE(held.empty());
            } else {
                EXPECT_GE(held.size(), 10u);
                for (const SimTraceLine& l : held) EXPECT_EQ(l.req, "ReqGetMdmsig");
                for (size_t i = 2; i < held.size(); i += 2) EXPECT_GE(held[i].timeUs - held[i - 2].timeUs, 75000);
            }
            {
                StatsLockGuard lock;
                MessageShown = 0;
            }
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 1); }, 30000));
            RequestStop();
        }
    }
}

// DTR and RTS as read back before each block; a failed read-back shows as 1.
TEST_F(PortThreadTest, OutputColumnsFollowTheReadBack) {
    struct Case {
        const char* what;
        std::string extra;
        int driveDtr;
        int dtr, rts;
    };
    const Case cases[] = {
        {"both off", "", 0, 0, 0},
        {"DTR on", "", 1, 1, 0},
        {"read-back fails", R"(, "faults": [{"req": "ReqGetMdmsig", "port": 0, "errno": "EIO"}])", 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x67, c.extra}}));
        if (c.driveDtr) DriveDtr(DeviceFd, 0, 1, &Controllers[0]);
        {
            PortThreadRun run(0);
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 1); }, 30000));
            RequestStop();
        }
        EXPECT_EQ(Stats().dtr, c.dtr);
        EXPECT_EQ(Stats().rts, c.rts);
    }
}

TEST_F(PortThreadTest, ThreadStartResetsTheCountersButNotTheLastByte) {
    Load(RackOf({{0x67}}));
    PortStats& s = CardStatsTable[0].portStats[2];
    s = PortStats{7, 1, 1, 'Q', 1000, 2000, 3000};
    RequestStop();  // before the start: the thread sets its counters up, then stops before its first pass
    {
        PortThreadRun run(2);
    }
    EXPECT_EQ(s.port, 2);
    EXPECT_EQ(s.written, 0u);
    EXPECT_EQ(s.read, 0u);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(s.dtr, 0);
    EXPECT_EQ(s.rts, 0);
    EXPECT_EQ(s.lastByte, 'Q');
}

TEST(PortPatternTest, PrintableRunEndingInZero) {
    uint8_t pattern[kPatternBytes];
    BuildPortPattern(pattern);
    EXPECT_EQ(pattern[0], '!');
    EXPECT_EQ(pattern[93], '~');
    EXPECT_EQ(pattern[94], '!');
    EXPECT_EQ(pattern[10238], 0x21 + 10238 % 94);
    EXPECT_EQ(pattern[10239], 0);
    EXPECT_EQ(kPatternBlocks, 40);
}

}  // namespace
