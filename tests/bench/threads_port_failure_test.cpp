// One port thread against a simulated board when blocks fail: waits that run
// out, mismatching blocks and their re-sends, partial writes, short reads and
// a failing interface mode, with their counts, lines and card marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threads_port_fixture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Repeats `steps` `times` times.
std::vector<std::string> Repeated(const std::vector<std::string>& steps, size_t times) {
    std::vector<std::string> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

// `line` `times` times.
std::string Lines(const std::string& line, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += line;
    return out;
}

// The transmit FIFO never empties: after more than 9 whole seconds the wait
// runs out, counts a send failure, and the pass ends without flushes; the next
// pass waits again and S ends it. (A host slow to see the second pass may let
// a third begin: the passes are counted from the trace.)
TEST_F(PortThreadTest, TransmitWaitRunsOut) {
    const std::string sendLine = "\n\nFAILED: Card 0 (Port 0) [SEND: GET TX/RX COUNTS WAIT EXPIRED]\n";
    const std::vector<std::string> pass = {"mode", "flushtx", "flushrx", "mdmsig", "mdmsig", "fifo"};
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        std::vector<LockSample> samples;
        const std::string out = RunTwoPasses(kTxNeverEmpty, debug, &samples);  // the second pass waits too
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_GE(modes.size(), 2u);
        // Every pass waits once; each wait that ran out ends its pass without
        // flushes, the one S ended flushes both FIFOs. (S may also come after
        // the last wait ran out, before the next pass began.)
        const std::vector<std::string> steps = Steps(port);
        const std::vector<std::string> allRanOut = Repeated(pass, modes.size());
        std::vector<std::string> lastStopped = allRanOut;
        lastStopped.insert(lastStopped.end(), {"flushtx", "flushrx"});
        EXPECT_TRUE(steps == lastStopped || steps == allRanOut) << ::testing::PrintToString(steps);
        const size_t ranOut = steps == lastStopped ? modes.size() - 1 : modes.size();
        EXPECT_EQ(out, debug ? Lines(sendLine, ranOut) : "");
        EXPECT_EQ(Stats().errors, ranOut);
        EXPECT_EQ(TestTotals.txErrs, ranOut);
        EXPECT_EQ(TestTotals.rxErrs + TestTotals.cmpErrs, 0u);
        EXPECT_EQ(Stats().written, 0u);
        EXPECT_TRUE(Only(port, "ReqWriteData").empty());
        ExpectMarked();

        // The first wait runs out after more than 9 whole seconds.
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
// pass sends one block. (Passes counted from the trace, as above.)
TEST_F(PortThreadTest, ReceiveWaitRunsOut) {
    std::string recvLines[2] = {"FAILED: Card 0 (Port 0) [RECV: GET TX/RX COUNTS WAIT EXPIRED]\n", ""};
    recvLines[1] = recvLines[0] + "\n0:0 RECV ERROR - result (-1) != datasize (256) \n";
    const std::vector<std::string> pass = {"mode",  "flushtx", "flushrx", "mdmsig", "mdmsig",
                                           "fifo",  "write",   "fifo",    "flushtx", "flushrx"};
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        std::vector<LockSample> samples;
        const std::string out = RunTwoPasses(R"(, "plug": "none")", debug, &samples);  // the second pass waits too
        const std::vector<SimTraceLine> port = PortTrace(SimTrace(), 0, 0);
        const std::vector<SimTraceLine> writes = Only(port, "ReqWriteData");
        const std::vector<SimTraceLine> modes = Only(port, "ReqSetIntfMode");
        ASSERT_GE(modes.size(), 2u);
        // Each pass writes its block, waits, and flushes whether its wait ran
        // out or S ended it: the last pass's wait may have done either.
        EXPECT_EQ(Steps(port), Repeated(pass, modes.size()));
        const size_t ranOut = static_cast<size_t>(CountOf(out, recvLines[0]));
        EXPECT_TRUE(ranOut == modes.size() || ranOut + 1 == modes.size()) << ranOut;
        EXPECT_EQ(out, Lines(recvLines[debug], ranOut));
        EXPECT_EQ(Stats().errors, ranOut);
        EXPECT_EQ(TestTotals.rxErrs, ranOut);
        EXPECT_EQ(TestTotals.txErrs + TestTotals.cmpErrs, 0u);
        EXPECT_EQ(Stats().written, 256u * modes.size());  // the block of each pass was written
        EXPECT_EQ(Stats().read, 0u);
        ExpectMarked();

        ASSERT_EQ(writes.size(), modes.size());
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
        const std::string out =
            RunTwoPasses(R"(, "faults": [{"req": "ReqWriteData", "port": 0, "nth": 1, "take": 100}])", debug);
        std::string expected;
        if (debug) expected += "\n0:0 XMIT ERROR - result (100) != datasize (256) \n";
        expected += "FAILED: Card 0 (Port 0) [RECV: GET TX/RX COUNTS WAIT EXPIRED]\n";
        if (debug) expected += "\n0:0 RECV ERROR - result (-1) != datasize (256) \n";
        EXPECT_EQ(out, expected);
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
        ASSERT_GE(modes.size(), 2u);  // a host slow to see the second pass lets more begin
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

}  // namespace
