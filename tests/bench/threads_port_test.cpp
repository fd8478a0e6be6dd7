// One port thread against a simulated board: the blocks it sends and counts,
// its pauses, its waits and what stops it, re-sends, failures and their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "threads_fixture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* kHalQuadName = "7310240 Halcyon 4J RJ45";
// The transmit FIFO of port 0 never empties. The transmit wait polls without
// a pause: each poll takes 1 ms here, so that a 10 s wait stays a few
// thousand requests.
constexpr const char* kTxNeverEmpty =
    R"(, "faults": [{"req": "ReqGetFifoCnt", "port": 0, "set": {"value": 5}, "delayUs": 1000}])";

class PortThreadTest : public BenchSimTest {
protected:
    const PortStats& Stats(int port = 0) { return CardStatsTable[0].portStats[port]; }

    // Polls the trace every 100 ms of virtual time until `done` holds, at most `maxMs`.
    static bool WaitUntil(const std::function<bool(const std::vector<SimTraceLine>&)>& done, int maxMs) {
        for (int waited = 0; waited <= maxMs; waited += 100) {
            if (done(PortTrace(SimTrace(), 0, 0))) return true;
            SleepMs(100);
        }
        return false;
    }
    static bool WritesAtLeast(const std::vector<SimTraceLine>& port, size_t n) {
        return Only(port, "ReqWriteData").size() >= n;
    }

    // The request names of a port, runs of FIFO polls folded into one "fifo".
    static std::vector<std::string> Steps(const std::vector<SimTraceLine>& port) {
        std::vector<std::string> steps;
        for (const SimTraceLine& l : port) {
            const std::string name = StepName(l);
            if (name == "fifo" && !steps.empty() && steps.back() == "fifo") continue;
            steps.push_back(name);
        }
        return steps;
    }

    // The pattern block each write carried, in order (-1 for anything else).
    static std::vector<int> WrittenBlocks(const std::vector<SimTraceLine>& port) {
        std::vector<std::string> blocks;
        for (int b = 0; b < kPatternBlocks; ++b) blocks.push_back(PatternBlockHex(b));
        std::vector<int> out;
        for (const SimTraceLine& w : Only(port, "ReqWriteData")) {
            int found = -1;
            for (int b = 0; b < kPatternBlocks && found < 0; ++b)
                if (WrittenHex(w, kBlockBytes) == blocks[b]) found = b;
            out.push_back(found);
        }
        return out;
    }

    void ExpectNoFailure() {
        EXPECT_EQ(Stats().errors, 0u);
        EXPECT_EQ(TestTotals.txErrs, 0u);
        EXPECT_EQ(TestTotals.rxErrs, 0u);
        EXPECT_EQ(TestTotals.cmpErrs, 0u);
        EXPECT_EQ(CardStatsTable[0].failed, 0);
    }
    void ExpectMarked(const char* text = "IO Transfer Test Failed") {
        EXPECT_EQ(CardStatsTable[0].failed, -1);
        EXPECT_STREQ(CardStatsTable[0].failureText, text);
    }
};

TEST_F(PortThreadTest, HealthyPortSendsThePatternBlockByBlock) {
    Load(RackOf({{0x67}}));
    CaptureStdout();
    {
        PortThreadRun run(0);
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 5); }, 20000));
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
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 4); }, 20000));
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
// received count, both FIFOs are flushed and the thread ends.
TEST_F(PortThreadTest, StopDuringAWait) {
    struct Case {
        const char* what;
        std::string extra;
        uint64_t written;
        const char* waitBegun;  // the request after which the port waits
    };
    const Case cases[] = {
        {"transmit wait", kTxNeverEmpty, 0, "ReqGetFifoCnt"},
        {"receive wait", R"(, "plug": "none")", 256, "ReqWriteData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x67, c.extra}}));
        CaptureStdout();
        {
            PortThreadRun run(0);
            const std::string begun = c.waitBegun;
            ASSERT_TRUE(WaitUntil([&begun](auto& p) { return !Only(p, begun).empty(); }, 20000));
            SleepMs(2000);  // well inside the 10 s the wait may last
            RequestStop();
        }
        EXPECT_EQ(GetCapturedStdout(), "");
        ExpectNoFailure();
        EXPECT_EQ(Stats().written, c.written);
        EXPECT_EQ(Stats().read, 0u);
        EXPECT_EQ(TestTotals.rxTotal, 0u);
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        EXPECT_TRUE(Only(port, "ReqReadData").empty());
        const std::vector<std::string> steps = Steps(port);
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
                  (std::vector<std::string>{"fifo", "flushtx", "flushrx"}));
    }
}

// The FIFO polls of one wait that ran out, and the request just before the
// wait began. The wait runs out at the first poll after more than 9 whole
// seconds (by the thread's clock readings) have passed since its start: the
// last poll lies at least 10 whole seconds after the request before the wait,
// and the poll two before the last (whose reading the next poll's check used)
// not more than 9 after the first. Both bounds follow from the order of the
// requests, whatever the host's delays.
void ExpectWaitRanOut(const SimTraceLine& before, const std::vector<SimTraceLine>& polls) {
    ASSERT_GE(polls.size(), 3u);
    EXPECT_GE(WholeSeconds(polls.back().timeUs) - WholeSeconds(before.timeUs), 10);
    EXPECT_LE(WholeSeconds(polls[polls.size() - 3].timeUs) - WholeSeconds(polls.front().timeUs), 9);
}

// The requests of `port` from `from` (inclusive) to `to` (exclusive) named `req`.
std::vector<SimTraceLine> Between(const std::vector<SimTraceLine>& port, long long from, long long to,
                                  const std::string& req) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& l : port)
        if (l.req == req && l.timeUs >= from && l.timeUs < to) out.push_back(l);
    return out;
}

// Samples of StatsLock taken by the test thread: whether it was free.
struct LockSample {
    long long us;
    bool free;
};

// Samples every 100 ms until the port has made `modes` passes, then 1 s more
// (at most 60 s in all).
std::vector<LockSample> SampleLockUntilPass(size_t modes) {
    std::vector<LockSample> samples;
    long long until = 0;
    for (int waited = 0; waited < 60000; waited += 100) {
        const long long us = NowUs();
        const bool free = pthread_mutex_trylock(&StatsLock) == 0;
        if (free) pthread_mutex_unlock(&StatsLock);
        samples.push_back({us, free});
        // Reading the trace takes a while: look once a second.
        if (until == 0 && waited % 1000 == 0 && Only(PortTrace(SimTrace(), 0, 0), "ReqSetIntfMode").size() >= modes)
            until = us + 1000000;
        if (until != 0 && us >= until) break;
        SleepMs(100);
    }
    return samples;
}

// Samples well inside [fromUs, toUs]: all free, or all taken.
void ExpectLockInside(const std::vector<LockSample>& samples, long long fromUs, long long toUs, bool free) {
    int inside = 0;
    for (const LockSample& s : samples) {
        if (s.us < fromUs + 200000 || s.us > toUs - 200000) continue;
        ++inside;
        EXPECT_EQ(s.free, free) << "at " << s.us;
    }
    EXPECT_GE(inside, 5);
}

// The transmit FIFO never empties: after more than 9 whole seconds the wait
// runs out, counts a send failure, and the pass ends without flushes; the next
// pass waits again and S ends it.
TEST_F(PortThreadTest, TransmitWaitRunsOut) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Load(RackOf({{0x67, kTxNeverEmpty}}));
        DebugMode = debug;
        CaptureStdout();
        std::vector<LockSample> samples;
        {
            PortThreadRun run(0);
            samples = SampleLockUntilPass(2);  // the second pass waits too
            RequestStop();
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out, debug ? "\n\nFAILED: Card 0 (Port 0) [SEND: GET TX/RX COUNTS WAIT EXPIRED]\n" : "");
        EXPECT_EQ(Stats().errors, 1u);
        EXPECT_EQ(TestTotals.txErrs, 1u);
        EXPECT_EQ(TestTotals.rxErrs + TestTotals.cmpErrs, 0u);
        EXPECT_EQ(Stats().written, 0u);
        ExpectMarked();

        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        EXPECT_TRUE(Only(port, "ReqWriteData").empty());
        const std::vector<std::string> steps = Steps(port);
        const std::vector<std::string> expected = {"mode", "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo",
                                                   "mode", "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo",
                                                   "flushtx", "flushrx"};
        EXPECT_EQ(steps, expected);
        // The first wait runs out after more than 9 whole seconds.
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_EQ(modes.size(), 2u);
        const std::vector<SimTraceLine> polls = Between(port, modes[0].timeUs, modes[1].timeUs, "ReqGetFifoCnt");
        const std::vector<SimTraceLine> readBacks = Only(port, "ReqGetMdmsig");
        ASSERT_GE(readBacks.size(), 2u);  // the first pass's DTR and RTS read-backs
        ExpectWaitRanOut(readBacks[1], polls);
        ASSERT_FALSE(polls.empty());
        // The transmit wait polls again at once: with a pause between its
        // polls no two of its thousands would lie closer than that pause.
        long long closest = polls.back().timeUs - polls.front().timeUs;
        for (size_t i = 1; i < polls.size(); ++i) closest = std::min(closest, polls[i].timeUs - polls[i - 1].timeUs);
        EXPECT_LT(closest, 30000);
        const long long last = polls.back().timeUs;
        if (debug) {
            // The SEND line's 5 s pause, outside the lock.
            EXPECT_GE(modes[1].timeUs - last, 5000000);
            ExpectLockInside(samples, last, modes[1].timeUs, true);
        }
    }
}

// Nothing comes back: the receive wait runs out after about 10 s, the RECV
// line is printed in every mode, one receive failure is counted; the next
// pass sends one block.
TEST_F(PortThreadTest, ReceiveWaitRunsOut) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Load(RackOf({{0x67, R"(, "plug": "none")"}}));
        DebugMode = debug;
        CaptureStdout();
        std::vector<LockSample> samples;
        {
            PortThreadRun run(0);
            samples = SampleLockUntilPass(2);  // the second pass waits too
            RequestStop();
        }
        const std::string out = GetCapturedStdout();
        std::string expected = "FAILED: Card 0 (Port 0) [RECV: GET TX/RX COUNTS WAIT EXPIRED]\n";
        if (debug) expected += "\n0:0 RECV ERROR - result (-1) != datasize (256) \n";
        EXPECT_EQ(out, expected);
        EXPECT_EQ(Stats().errors, 1u);
        EXPECT_EQ(TestTotals.rxErrs, 1u);
        EXPECT_EQ(TestTotals.txErrs + TestTotals.cmpErrs, 0u);
        EXPECT_EQ(Stats().written, 512u);  // the block of each pass was written
        EXPECT_EQ(Stats().read, 0u);
        ExpectMarked();

        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        const std::vector<std::string> expectedSteps = {
            "mode", "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo", "write", "fifo", "flushtx", "flushrx",
            "mode", "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo", "write", "fifo", "flushtx", "flushrx"};
        EXPECT_EQ(Steps(port), expectedSteps);
        const std::vector<SimTraceLine> writes = Only(port, "ReqWriteData");
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_EQ(writes.size(), 2u);
        ASSERT_EQ(modes.size(), 2u);
        const std::vector<SimTraceLine> polls = Between(port, writes[0].timeUs, modes[1].timeUs, "ReqGetFifoCnt");
        ExpectWaitRanOut(writes[0], polls);
        ASSERT_FALSE(polls.empty());
        const long long lastPoll = polls.back().timeUs;
        if (debug) {
            // The RECV ERROR line's 5 s pause holds the lock.
            long long flush = 0;
            for (const SimTraceLine& l : port)
                if (flush == 0 && l.timeUs > lastPoll && StepName(l) == "flushtx") flush = l.timeUs;
            EXPECT_GE(flush - lastPoll, 5000000);
            ExpectLockInside(samples, lastPoll + 200000, flush, false);
        }
    }
}

// Mismatching blocks: the first three of a pass are sent again, the fourth is
// a compare failure that ends the pass; every later pass then runs one block.
TEST_F(PortThreadTest, MismatchesAreSentAgainThenFail) {
    struct Case {
        const char* what;
        std::vector<int> badWrites;   // 1-based writes whose first byte arrives changed
        std::vector<int> blocks;      // the blocks of the first writes
        bool fails;
    };
    const Case cases[] = {
        {"the same block three times", {1, 2, 3}, {0, 0, 0, 0, 1, 2}, false},
        {"three different blocks", {2, 4, 6}, {0, 1, 1, 2, 2, 3, 3, 4}, false},
        {"the same block four times", {1, 2, 3, 4}, {0, 0, 0, 0, 0, 0}, true},
        {"a fourth block", {2, 4, 6, 8}, {0, 1, 1, 2, 2, 3, 3, 4, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string faults;
        for (int n : c.badWrites)
            faults += std::string(faults.empty() ? "" : ", ") + R"({"req": "ReqWriteData", "port": 0, "nth": )" +
                      std::to_string(n) + R"(, "xor": {"offset": 0, "value": 1}})";
        Load(RackOf({{0x67, ", \"faults\": [" + faults + "]"}}));
        CaptureStdout();
        {
            PortThreadRun run(0);
            const size_t n = c.blocks.size();
            ASSERT_TRUE(WaitUntil([n](auto& p) { return WritesAtLeast(p, n); }, 30000));
            RequestStop();
        }
        EXPECT_EQ(GetCapturedStdout(), "");
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        std::vector<int> blocks = WrittenBlocks(port);
        ASSERT_GE(blocks.size(), c.blocks.size());
        blocks.resize(c.blocks.size());
        EXPECT_EQ(blocks, c.blocks);
        if (c.fails) {
            EXPECT_EQ(Stats().errors, 1u);
            EXPECT_EQ(TestTotals.cmpErrs, 1u);
            ExpectMarked();
            // After the failure: one write per pass.
            const std::vector<std::string> steps = Steps(port);
            int modes = 0, writesSinceMode = 0;
            for (const std::string& s : steps) {
                if (s == "mode") {
                    if (modes > 1) {
                        EXPECT_EQ(writesSinceMode, 1);
                    }
                    ++modes;
                    writesSinceMode = 0;
                } else if (s == "write") {
                    ++writesSinceMode;
                }
            }
            EXPECT_GE(modes, 3);
        } else {
            ExpectNoFailure();
            EXPECT_EQ(Only(port, "ReqSetIntfMode").size(), 1u);
        }
        // Re-sent blocks are not counted as read.
        int good = 0;
        const std::vector<int> all = WrittenBlocks(port);
        for (size_t i = 0; i < all.size(); ++i) {
            bool bad = false;
            for (int n : c.badWrites) bad = bad || n == static_cast<int>(i) + 1;
            if (!bad) ++good;
        }
        const uint64_t failedRead = c.fails ? 1 : 0;
        EXPECT_TRUE(Stats().read == (good + failedRead) * 256 || Stats().read == (good + failedRead - 1) * 256)
            << Stats().read << " good " << good;
    }
}

// A new pass starts without mismatches: three in each of two passes never fail.
TEST_F(PortThreadTest, MismatchesStartAfreshEveryPass) {
    Load(RackOf({{0x67, R"(, "faults": [
        {"req": "ReqWriteData", "port": 0, "nth": 1, "xor": {"offset": 3, "value": 1}},
        {"req": "ReqWriteData", "port": 0, "nth": 2, "xor": {"offset": 3, "value": 1}},
        {"req": "ReqWriteData", "port": 0, "nth": 3, "xor": {"offset": 3, "value": 1}},
        {"req": "ReqWriteData", "port": 0, "nth": 44, "xor": {"offset": 3, "value": 1}},
        {"req": "ReqWriteData", "port": 0, "nth": 45, "xor": {"offset": 3, "value": 1}},
        {"req": "ReqWriteData", "port": 0, "nth": 46, "xor": {"offset": 3, "value": 1}}])"}}));
    {
        PortThreadRun run(0);
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 48); }, 60000));
        RequestStop();
    }
    ExpectNoFailure();
    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    EXPECT_EQ(Only(port, "ReqSetIntfMode").size(), 2u);
    std::vector<int> blocks = WrittenBlocks(port);
    ASSERT_GE(blocks.size(), 48u);
    EXPECT_EQ(blocks[42], 39);
    EXPECT_EQ(std::vector<int>(blocks.begin() + 43, blocks.begin() + 48), (std::vector<int>{0, 0, 0, 0, 1}));
    // The block that ends the pattern ends in 0.
    EXPECT_EQ(WrittenHex(Only(port, "ReqWriteData")[42], 256).substr(510), "00");
}

TEST_F(PortThreadTest, CompareFailureDebugLines) {
    struct Case {
        int offset;
        std::string lines;
    };
    const Case cases[] = {
        {0, "\n0:0 COMP ERROR @ LOCATION -1\n        SENT (21 - !) RECV (20 -  )\n"},
        {17, "\n0:0 COMP ERROR @ LOCATION 17\n        SENT (32 - 2) RECV (33 - 3)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string faults;
        for (int n = 1; n <= 4; ++n)
            faults += std::string(n > 1 ? ", " : "") + R"({"req": "ReqWriteData", "port": 0, "nth": )" +
                      std::to_string(n) + R"(, "xor": {"offset": )" + std::to_string(c.offset) +
                      R"(, "value": 1}})";
        Load(RackOf({{0x67, ", \"faults\": [" + faults + "]"}}));
        DebugMode = 1;
        CaptureStdout();
        {
            PortThreadRun run(0);
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 5); }, 30000));
            RequestStop();
        }
        EXPECT_EQ(GetCapturedStdout(), c.lines);
        EXPECT_EQ(TestTotals.cmpErrs, 1u);
    }
}

// A write the driver takes only partly: its bytes are counted with one send
// failure, and the receive wait for the block runs out about 10 s later, with
// the RECV line in every mode.
TEST_F(PortThreadTest, PartialWriteCountsItsBytesAndTheReceiveWaitRunsOut) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqWriteData", "port": 0, "nth": 1, "take": 100}])"}}));
        DebugMode = debug;
        CaptureStdout();
        {
            PortThreadRun run(0);
            SampleLockUntilPass(2);
            RequestStop();
        }
        std::string expected;
        if (debug) expected += "\n0:0 XMIT ERROR - result (100) != datasize (256) \n";
        expected += "FAILED: Card 0 (Port 0) [RECV: GET TX/RX COUNTS WAIT EXPIRED]\n";
        if (debug) expected += "\n0:0 RECV ERROR - result (-1) != datasize (256) \n";
        EXPECT_EQ(GetCapturedStdout(), expected);
        EXPECT_EQ(Stats().errors, 2u);
        EXPECT_EQ(TestTotals.txErrs, 1u);
        EXPECT_EQ(TestTotals.rxErrs, 1u);
        // The part taken, then one good block a pass.
        EXPECT_EQ((Stats().written - 100u) % 256u, 0u);
        EXPECT_GE(Stats().written, 100u + 256u);
        EXPECT_EQ(TestTotals.txTotal, Stats().written);
        ExpectMarked();
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        const std::vector<SimTraceLine> writes = Only(port, "ReqWriteData");
        ASSERT_GE(writes.size(), 1u);
        EXPECT_EQ(writes[0].value, 100);
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_GE(modes.size(), 2u);
        const std::vector<SimTraceLine> polls = Between(port, writes[0].timeUs, modes[1].timeUs, "ReqGetFifoCnt");
        ASSERT_FALSE(polls.empty());
        EXPECT_EQ(polls.back().value2, 100);  // the part taken came back
        // In debug mode the receive wait begins after the XMIT line's 5 s pause.
        SimTraceLine waitBegun = writes[0];
        if (debug) {
            EXPECT_GE(polls.front().timeUs - writes[0].timeUs, 5000000);
            waitBegun.timeUs += 5000000;
        }
        ExpectWaitRanOut(waitBegun, polls);
        const std::vector<SimTraceLine> reads = Only(port, "ReqReadData");
        ASSERT_FALSE(reads.empty());
        EXPECT_GT(reads.front().timeUs, modes[1].timeUs);  // nothing read in the first pass
    }
}

// The first block's reads all short: ten tries 10 ms apart, then one receive
// failure that counts the bytes of the last try. Only those ten reads are
// short, so wherever the stop finds the later passes (a stop between read
// tries would count that try's bytes without a failure), each of their reads
// brings a whole block.
TEST_F(PortThreadTest, ShortReadsFailTheBlock) {
    std::string faults;
    for (int n = 1; n <= 10; ++n)
        faults += std::string(n > 1 ? ", " : "") + R"({"req": "ReqReadData", "port": 0, "nth": )" +
                  std::to_string(n) + R"(, "set": {"count": 100}})";
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Load(RackOf({{0x67, ", \"faults\": [" + faults + "]"}}));
        DebugMode = debug;
        CaptureStdout();
        {
            PortThreadRun run(0);
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 2); }, 30000));
            RequestStop();
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out, debug ? "\n0:0 RECV ERROR - result (100) != datasize (256) \n" : "");
        EXPECT_EQ(Stats().errors, 1u);
        EXPECT_EQ(TestTotals.rxErrs, 1u);
        EXPECT_EQ(TestTotals.txErrs + TestTotals.cmpErrs, 0u);
        ExpectMarked();
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        const std::vector<SimTraceLine> reads = Only(port, "ReqReadData");
        ASSERT_GE(reads.size(), 10u);
        for (size_t i = 1; i < 10; ++i) EXPECT_GE(reads[i].timeUs - reads[i - 1].timeUs, 10000);
        // The failed block ends its pass: flushes, then the next pass's mode.
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_EQ(modes.size(), 2u);
        EXPECT_LT(reads[9].timeUs, modes[1].timeUs);
        if (reads.size() > 10) {
            EXPECT_GT(reads[10].timeUs, modes[1].timeUs);
        }
        for (size_t i = 10; i < reads.size(); ++i) EXPECT_EQ(reads[i].value, kBlockBytes);
        const uint64_t whole = 256u * (reads.size() - 10);
        EXPECT_EQ(Stats().read, 100u + whole);
        EXPECT_EQ(TestTotals.rxTotal, 100u + whole);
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

TEST_F(PortThreadTest, ModeFailureEndsEveryPass) {
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqSetIntfMode", "port": 0, "errno": "EIO"}])"}}));
    TestDuration = 1;
    CaptureStdout();
    {
        PortThreadRun run(0);
        run.Join();  // ends by the duration
    }
    const std::string out = GetCapturedStdout();
    const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
    const size_t passes = Only(port, "ReqSetIntfMode").size();
    EXPECT_GE(passes, 10u);
    std::string expected;
    for (size_t i = 0; i < passes; ++i) expected += "\n\n FAILED: Could Not Set rsMode on [" + std::string(kHalQuadName) + "]\n\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(port.size(), passes);  // nothing but the mode requests
    EXPECT_EQ(Stats().errors, 0u);
    ExpectMarked();
}

// TestDuration N: no pass starts once more than N whole seconds have passed
// since the thread's start. Each pass here ends at its failing mode request,
// 20 ms after it; the last starts just before the (N+1)-th second.
TEST_F(PortThreadTest, NoPassStartsAfterTheDuration) {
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
    // before its first request; both give its whole second (almost always the same).
    bool matched = false;
    for (long long start : {startUs, modes[0].timeUs - 100000}) {
        const long long s = WholeSeconds(start);
        bool ok = true;
        for (size_t k = 1; k < modes.size(); ++k)  // pass k's time is at least 20 ms after pass k-1's request
            ok = ok && WholeSeconds(modes[k - 1].timeUs + 20000) - s <= TestDuration;
        ok = ok && WholeSeconds(modes.back().timeUs + 900000) - s > TestDuration;  // not a second early
        matched = matched || ok;
    }
    EXPECT_TRUE(matched) << "start " << startUs << " first " << modes[0].timeUs << " last " << modes.back().timeUs;
}

// TestDuration N on a healthy port: the thread stops in the first wait or
// read retry that finds N whole seconds passed, flushes and ends.
TEST_F(PortThreadTest, DurationStopsInsideAWait) {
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
    ASSERT_GE(port.size(), 3u);
    EXPECT_EQ(StepName(port[port.size() - 1]), "flushrx");
    EXPECT_EQ(StepName(port[port.size() - 2]), "flushtx");
    EXPECT_EQ(StepName(port[port.size() - 3]), "fifo");
    const long long lastPoll = port[port.size() - 3].timeUs;
    const long long firstRequest = port[0].timeUs;
    bool matched = false;
    for (long long start : {startUs, firstRequest - 100000}) {
        const long long s = WholeSeconds(start);
        bool ok = WholeSeconds(lastPoll) - s >= TestDuration;           // the stop found N seconds
        ok = ok && lastPoll < (s + TestDuration) * 1000000 + 1000000;   // at the first wait after them
        for (const SimTraceLine& l : port)  // nothing is written or read after the N-th second
            if (l.req == "ReqWriteData" || l.req == "ReqReadData") ok = ok && WholeSeconds(l.timeUs) - s <= TestDuration;
        matched = matched || ok;
    }
    EXPECT_TRUE(matched) << "start " << startUs << " last poll " << lastPoll;
    EXPECT_GE(Stats().read, 2u * kBlockBytes);
}

TEST_F(PortThreadTest, DurationZeroRunsUntilStopped) {
    Load(RackOf({{0x67}}));
    TestDuration = 0;
    {
        PortThreadRun run(0);
        // Eight blocks take well over 5 s: no duration stops it.
        ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 8); }, 30000));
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
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 1); }, 5000));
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
            ASSERT_TRUE(WaitUntil([](auto& p) { return WritesAtLeast(p, 1); }, 5000));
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
    {
        PortThreadRun run(2);
        RequestStop();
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
