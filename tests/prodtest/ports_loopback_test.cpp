// portLoopbackDataTest against the simulated board: what it sends, how it
// paces its polls, and the one record each failure leaves.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "port_loopback.h"
#include "ports_sim_fixture.h"

namespace {

// The port counted from zero. Logged records name it as kPort + 1 = 4, while the debug dump prints
// 3.
constexpr int kPort = 3;
constexpr int kCard = 5;  // physical_slot 4 + 1
constexpr int kOcta = 0x45;

// The bytes of the short list: the generator seeded with 0, 8 blocks of 512.
std::vector<unsigned char> ShortListBytes() {
    // Reseeding with 0 and drawing one rand() per byte gives the same sequence the short list
    // sends: 8 * 512 = 4096 bytes, with block b at [b*512, b*512 + 512).
    srand(0);
    std::vector<unsigned char> bytes(8 * 512);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rand());
    return bytes;
}

class PortLoopbackTest : public PortSimTest {
protected:
    // The port set up for a pass through its plug in RS232 at 115200 baud.
    void External(const std::string& plug, const std::string& controllerExtra = "") {
        LoadRack(OneBoardRack(kOcta, plug, controllerExtra));
        ASSERT_EQ(SetIntfMode(DeviceFd, kPort, IntfMode::RS232, Card()), 0);
        ASSERT_EQ(SetBaudRate(DeviceFd, kPort, 115200, Card()), 0);
        // Clearing after setup leaves only the requests of the test itself in the trace.
        SimTraceClear(true);
    }
    // The port set up for the internal pass at 921600 baud.
    void Internal(const std::string& controllerExtra = "") {
        LoadRack(OneBoardRack(kOcta, "\"DB9\"", controllerExtra));
        ASSERT_EQ(SetIntfMode(DeviceFd, kPort, IntfMode::RS232, Card()), 0);
        ASSERT_EQ(SetBaudRate(DeviceFd, kPort, 921600, Card()), 0);
        // Any non-negative result is taken as success here, unlike the two calls above.
        ASSERT_GE(SetInternalLoopback(DeviceFd, kPort, 1, Card()), 0);
        SimTraceClear(true);
    }
    // Runs the short list at 115200 baud. "RS232" is the mode name that ends up in the failure
    // messages.
    int RunExternal() {
        return portLoopbackDataTest(DeviceFd, Card(), kPort, 115200, kShortPatternList, "RS232");
    }
    // Gives the requests of port kPort only. An empty name gives all of that port's requests in
    // trace order.
    std::vector<SimTraceLine> Requests(const std::string& req = "") {
        return PortRequests(SimTrace(), kPort, req);
    }
};

// Microseconds on the clock the program sees.
long long NowUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The LL literal makes the multiplication long long, so the seconds part cannot overflow int.
    return tv.tv_sec * 1000000LL + tv.tv_usec;
}

// Keeps the lines whose "priority" field equals `priority`. Block writes carry 0 and priority-byte
// writes carry 1.
std::vector<SimTraceLine> WithPriority(const std::vector<SimTraceLine>& lines, int priority) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& l : lines)
        if (ExtraInt(l, "priority") == priority) out.push_back(l);
    return out;
}

TEST_F(PortLoopbackTest, InternalFullListPassesSilently) {
    Internal();
    testing::internal::CaptureStdout();
    const int r = portLoopbackDataTest(DeviceFd, Card(), kPort, 921600, kFullPatternList, "INTRN");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(LoggedFailures().empty());

    const std::vector<SimTraceLine> trace = Requests();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().req, "ReqWriteData") << "nothing is flushed before the first block";

    const auto writes = Requests("ReqWriteData");
    const auto blocks = WithPriority(writes, 0);
    const auto priority = WithPriority(writes, 1);
    // The full list is 96 blocks of 512 bytes written in mode 2, followed by 8 one-byte priority
    // writes in mode 0.
    ASSERT_EQ(blocks.size(), 96u);
    for (const SimTraceLine& w : blocks) {
        EXPECT_EQ(ExtraInt(w, "asked"), 512);
        EXPECT_EQ(ExtraInt(w, "mode"), 2);
    }
    ASSERT_EQ(priority.size(), 8u);
    for (const SimTraceLine& w : priority) {
        EXPECT_EQ(ExtraInt(w, "asked"), 1);
        EXPECT_EQ(ExtraInt(w, "mode"), 0);
    }
    const auto reads = Requests("ReqReadData");
    // 97 reads: one per block, then a single 8-byte read that collects all the priority bytes.
    ASSERT_EQ(reads.size(), 97u);
    for (size_t i = 0; i < 96; ++i) {
        EXPECT_EQ(ExtraInt(reads[i], "asked"), 512);
        EXPECT_EQ(ExtraInt(reads[i], "mode"), 0);
        EXPECT_EQ(ExtraInt(reads[i], "priority"), 0);
    }
    EXPECT_EQ(ExtraInt(reads[96], "asked"), 8);
    EXPECT_EQ(ExtraInt(reads[96], "priority"), 1);

    // After the last block: flush transmit, then receive, then the priority bytes.
    const auto commands = Requests("ReqChannelCommand");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].cmd, 1);
    EXPECT_EQ(commands[1].cmd, 0);
    // The transmit flush comes after the 96th block read. The receive flush comes at least 10000
    // us before the first priority write.
    EXPECT_GT(commands[0].timeUs, reads[95].timeUs);
    EXPECT_LT(commands[1].timeUs, priority[0].timeUs);
    EXPECT_GE(priority[0].timeUs - commands[1].timeUs, 10000);
}

TEST_F(PortLoopbackTest, ShortListSendsSeedZeroRandomBlocksThenTheLastBlocksFirstEightBytes) {
    External("\"DB9\"");
    EXPECT_EQ(RunExternal(), 0);
    EXPECT_TRUE(LoggedFailures().empty());

    const std::vector<unsigned char> expected = ShortListBytes();
    const auto writes = Requests("ReqWriteData");
    const auto blocks = WithPriority(writes, 0);
    const auto priority = WithPriority(writes, 1);
    ASSERT_EQ(blocks.size(), 8u);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<unsigned char> sent = RawData(blocks[b], 512);
        // std::equal only checks as many bytes as were captured, so the size check is what rejects
        // a short capture.
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), expected.begin() + b * 512) &&
                    sent.size() == 512)
            << "block " << b;
    }
    ASSERT_EQ(priority.size(), 8u);
    for (size_t i = 0; i < priority.size(); ++i) {
        const std::vector<unsigned char> byte = RawData(priority[i], 1);
        ASSERT_EQ(byte.size(), 1u);
        // The priority bytes are the first eight bytes of the last block, at offsets 7*512 through
        // 7*512 + 7.
        EXPECT_EQ(byte[0], expected[7 * 512 + i]) << "priority byte " << i;
    }
}

// The middle value: the pacing is judged on typical gaps, so that a stall of
// the host now and then does not count against the program.
long long Median(std::vector<long long> values) {
    // Returns -1 on an empty list. For an even count it takes the upper middle value: with 8
    // values it returns index 4, the fifth smallest.
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST_F(PortLoopbackTest, PollsAfterOneMillisecondThenEveryTenAndRestsTenAfterAGoodBlock) {
    External("\"DB9\"");
    // The pauses are checked from below on every gap. The upper bounds on the
    // typical gap run on a slow clock, where a host that is slow to wake the
    // thread adds a tenth of its delay: 3 ms of virtual slack is 30 ms of host
    // time per pause.
    SimSpeedScope slow(0.1);
    ASSERT_EQ(RunExternal(), 0);
    const std::vector<SimTraceLine> trace = Requests();
    std::vector<long long> firstPolls, laterPolls, pollCounts, rests, afterPriority;
    // Walk block by block: write, polls, read.
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].req != "ReqWriteData") continue;
        if (ExtraInt(trace[i], "priority") != 0) {
            // 10 ms after each priority byte, before the next one or the read.
            if (i + 1 < trace.size()) afterPriority.push_back(trace[i + 1].timeUs - trace[i].timeUs);
            continue;
        }
        // Gaps are measured from the block write to the first poll, then from each poll to the
        // next.
        long long previous = trace[i].timeUs;
        size_t j = i + 1;
        int polls = 0;
        for (; j < trace.size() && trace[j].req == "ReqGetFifoCnt"; ++j, ++polls) {
            (polls == 0 ? firstPolls : laterPolls).push_back(trace[j].timeUs - previous);
            previous = trace[j].timeUs;
        }
        pollCounts.push_back(polls);
        ASSERT_LT(j, trace.size());
        EXPECT_EQ(trace[j].req, "ReqReadData");
        // A rest is counted only when the read is followed by another block write. The last block
        // is followed by a flush instead, so 8 blocks give 7 rests.
        if (j + 1 < trace.size() && trace[j + 1].req == "ReqWriteData" &&
            ExtraInt(trace[j + 1], "priority") == 0) {
            rests.push_back(trace[j + 1].timeUs - trace[j].timeUs);
        }
    }
    ASSERT_EQ(pollCounts.size(), 8u);
    EXPECT_EQ(rests.size(), 7u);
    EXPECT_EQ(afterPriority.size(), 8u);
    // Never shorter than the pauses; typically not much longer.
    for (long long gap : firstPolls) EXPECT_GE(gap, 1000);
    for (long long gap : laterPolls) EXPECT_GE(gap, 10000);
    for (long long gap : rests) EXPECT_GE(gap, 10000);
    for (long long gap : afterPriority) EXPECT_GE(gap, 10000);
    // On top of the 1 ms and 10 ms pauses, about 3 ms of virtual slack is allowed on the typical
    // gap.
    EXPECT_LT(Median(firstPolls), 4000);
    EXPECT_LT(Median(laterPolls), 13000);
    EXPECT_LT(Median(rests), 13000);
    EXPECT_LT(Median(afterPriority), 13000);
    // 512 bytes at 115200 baud take 44.4 ms: back at the fifth or sixth poll.
    EXPECT_GE(Median(pollCounts), 5);
    EXPECT_LE(Median(pollCounts), 6);
}

// `limit` is BlockTimeLimit for that baud, as the timeout line prints it with six decimals.
struct TimeoutCase {
    const char* name;
    bool internal;
    const char* limit;
};

TEST_F(PortLoopbackTest, NoDataBackPrintsTheTimeoutLineAndLogsOneRecord) {
    const TimeoutCase cases[] = {
        {"no plug, RS232 at 115200", false, "0.144444"},
        {"receive processor off, internal at 921600", true, "0.105556"},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.internal) {
            Internal();
            ASSERT_EQ(DisableReceiveProcessor(DeviceFd, kPort, Card()), 0);
        } else {
            External("\"none\"");
        }
        // Clears the trace again, so the internal case's receive-processor request is not counted
        // among the port's requests.
        SimTraceClear(false);
        const char* mode = c.internal ? "INTRN" : "RS232";
        testing::internal::CaptureStdout();
        const long long before = NowUs();
        const int r = portLoopbackDataTest(DeviceFd, Card(), kPort, c.internal ? 921600 : 115200,
                                           c.internal ? kFullPatternList : kShortPatternList, mode);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, -1);

        std::vector<TimeoutLine> lines;
        ASSERT_TRUE(ParseTimeoutLines(out, &lines)) << out;
        ASSERT_EQ(lines.size(), 1u) << out;
        EXPECT_EQ(lines[0].max, c.limit);
        EXPECT_EQ(lines[0].rx, 0);
        const double delta = lines[0].delta;
        const double limit = std::stod(c.limit);
        EXPECT_GT(delta, limit);
        // The reported delta must pass the limit and must not exceed the wall time the call took.
        // The extra half microsecond allows for rounding of the printed value.
        EXPECT_LE(delta * 1e6, static_cast<double>(NowUs() - before) + 0.5) << "the time the test really took";
        // Polling stops at the first poll past the limit: every earlier poll
        // came before the limit, counted from the block's start, which lies
        // before the first poll.
        const auto polls = Requests("ReqGetFifoCnt");
        ASSERT_GE(polls.size(), 2u);
        for (size_t i = 0; i + 1 < polls.size(); ++i)
            EXPECT_LE(polls[i].timeUs - polls.front().timeUs, limit * 1e6) << "poll " << i;

        const std::vector<LoggedFailure> expected = {
            {kCard, kPort + 1, "PORT I/O", std::string("loopback data timeout in mode ") + mode}};
        EXPECT_EQ(LoggedFailures(), expected);
        const auto trace = Requests();
        // The test gives up on the first block: one write, no read, and the last request is the
        // poll that passed the limit.
        EXPECT_EQ(Requests("ReqWriteData").size(), 1u);
        EXPECT_TRUE(Requests("ReqReadData").empty());
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back().req, "ReqGetFifoCnt") << "nothing is flushed on the failure path";
    }
}

// One injected fault, the failure message it must log, and the request the trace must end on.
struct FaultCase {
    const char* name;
    const char* fault;  // a fault of port 3
    const char* message;
    const char* lastRequest;  // the failing request ends the test
};

// "nth" counts the port's requests of that kind. Write 12 is the fourth priority byte, and read 9
// is the single priority read. "set count" makes the reply claim fewer bytes: 511 of 512, 100 of
// 512, 7 of 8, or 0 of 1.
TEST_F(PortLoopbackTest, EachFailingStepLogsOneRecordAndStops) {
    // The short list writes 8 blocks (writes 1-8, reads 1-8), then 8 priority
    // bytes (writes 9-16) and reads them once (read 9).
    const FaultCase cases[] = {
        {"block write refused", R"({"req": "ReqWriteData", "port": 3, "nth": 2, "errno": "EIO"})",
         "Send data failed in mode RS232", "ReqWriteData"},
        {"block write short", R"({"req": "ReqWriteData", "port": 3, "nth": 1, "set": {"count": 511}})",
         "Send data failed in mode RS232", "ReqWriteData"},
        {"FIFO count refused", R"({"req": "ReqGetFifoCnt", "port": 3, "nth": 3, "errno": "EIO"})",
         "GetFifoCnt failed", "ReqGetFifoCnt"},
        {"block read refused", R"({"req": "ReqReadData", "port": 3, "nth": 4, "errno": "EIO"})",
         "Read data failed in mode RS232", "ReqReadData"},
        {"block read short", R"({"req": "ReqReadData", "port": 3, "nth": 1, "set": {"count": 100}})",
         "Read data failed in mode RS232", "ReqReadData"},
        {"priority write refused", R"({"req": "ReqWriteData", "port": 3, "nth": 12, "errno": "EIO"})",
         "Send priority byte failed", "ReqWriteData"},
        {"priority write takes nothing", R"({"req": "ReqWriteData", "port": 3, "nth": 9, "set": {"count": 0}})",
         "Send priority byte failed", "ReqWriteData"},
        {"priority read refused", R"({"req": "ReqReadData", "port": 3, "nth": 9, "errno": "EIO"})",
         "Read priority byte failed in mode RS232", "ReqReadData"},
        {"priority read short", R"({"req": "ReqReadData", "port": 3, "nth": 9, "set": {"count": 7}})",
         "Read priority byte failed in mode RS232", "ReqReadData"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault list goes into the controller's extra keys, and setup clears the trace
        // afterwards, so each case starts fresh.
        External("\"DB9\"", std::string("\"faults\": [") + c.fault + "]");
        testing::internal::CaptureStdout();
        // Captured only to keep stderr quiet; its text is not checked.
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunExternal(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        testing::internal::GetCapturedStderr();
        const std::vector<LoggedFailure> expected = {{kCard, kPort + 1, "PORT I/O", c.message}};
        EXPECT_EQ(LoggedFailures(), expected);
        const auto trace = Requests();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back().req, c.lastRequest) << "nothing is retried or flushed after a failure";
    }
}

TEST_F(PortLoopbackTest, WrongFirstByteOfABlockReportsLocationZero) {
    // With corrupt at 1.0 the first byte of the first block already comes back wrong. The compare
    // therefore stops at location 0 after one write and its read.
    External(R"({"type": "DB9", "corrupt": 1.0})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunExternal(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "dumps only in debug mode";

    const std::vector<LoggedFailure> logged = LoggedFailures();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].card, kCard);
    EXPECT_EQ(logged[0].port, kPort + 1);
    EXPECT_EQ(logged[0].test, "PORT I/O");
    CompareFail f;
    ASSERT_TRUE(ParseCompareFail(logged[0].message, &f)) << logged[0].message;
    EXPECT_EQ(f.location, 0);
    EXPECT_EQ(f.mode, "RS232");
    EXPECT_EQ(f.tx, ShortListBytes()[0]);
    EXPECT_NE(f.tx, f.rx);
    EXPECT_EQ(Requests("ReqWriteData").size(), 1u);
    EXPECT_EQ(Requests().back().req, "ReqReadData");
}

TEST_F(PortLoopbackTest, MismatchInsideALaterBlockNamesTheSentAndReceivedBytes) {
    External(R"({"type": "DB9", "corrupt": 0.0005})");
    EXPECT_EQ(RunExternal(), -1);
    const std::vector<LoggedFailure> logged = LoggedFailures();
    ASSERT_EQ(logged.size(), 1u);
    CompareFail f;
    ASSERT_TRUE(ParseCompareFail(logged[0].message, &f)) << logged[0].message;
    EXPECT_EQ(f.mode, "RS232");
    // The test stops on the block that failed, so that block's index is the number of block writes
    // minus one.
    const size_t block = Requests("ReqWriteData").size() - 1;
    ASSERT_GE(f.location, 0);
    ASSERT_LT(f.location, 512);
    EXPECT_EQ(f.tx, ShortListBytes()[block * 512 + f.location]);
    EXPECT_NE(f.tx, f.rx);
}

TEST_F(PortLoopbackTest, DebugModeDumpsTheFailedBlockWithThePortCountedFromZero) {
    External(R"({"type": "DB9", "corrupt": 1.0})");
    // Reset to 0 right after the run. EXPECT failures do not return early, so the flag does not
    // stay on for later tests.
    DebugMode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunExternal(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    DebugMode = 0;

    const std::vector<unsigned char> sent = ShortListBytes();
    std::string txDump = "tx data:";
    // Builds the expected dump the way TitledHexDump prints it: the title, a "\nXXXX:" offset
    // before every 16th byte, then " %02x" for each byte, and a final newline.
    for (int i = 0; i < 512; ++i) {
        char chunk[16];
        if (i % 16 == 0) {
            snprintf(chunk, sizeof chunk, "\n%04x:", i);
            txDump += chunk;
        }
        snprintf(chunk, sizeof chunk, " %02x", sent[i]);
        txDump += chunk;
    }
    txDump += "\n";

    char head[128];
    // The header prints the port as kPort (3), counted from zero, while the logged record uses
    // kPort + 1.
    snprintf(head, sizeof head, "I/O error for card %d port %d block 0\nmismatch at buffer offset 0\nsent: %02x received: ",
             kCard, kPort, sent[0]);
    ASSERT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 200);
    const size_t tx = out.find("\ntx data:");
    ASSERT_NE(tx, std::string::npos);
    EXPECT_EQ(out.substr(tx + 1, txDump.size()), txDump);
    const size_t rx = out.find("rx data:\n0000:");
    const size_t status = out.find("rx status:\n0000: 00 00");
    EXPECT_EQ(rx, tx + 1 + txDump.size());
    ASSERT_NE(status, std::string::npos);
    EXPECT_EQ(status - rx, txDump.size());
    // "rx data:" is as long as "tx data:", so the tx and rx dumps have the same size. "rx status:"
    // is two characters longer, and one more newline follows it, which gives the +3.
    EXPECT_EQ(out.size() - status, txDump.size() + 3) << "the status dump, then one more newline";
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    // Three header lines, three dumps of 33 lines each, and the one trailing newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 3 * 33 + 1);
    EXPECT_EQ(LoggedFailures().size(), 1u);
}

}  // namespace
