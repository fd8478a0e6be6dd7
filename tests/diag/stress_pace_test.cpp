// The pace of the stress test's port threads on the simulator's trace: the
// pauses they keep between requests, the dots of their waits and read tries,
// and which of their requests wait for the stress lock. Times are read on the
// virtual clock and bounded from below by an event that came before, so a
// busy host can only lengthen them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stress_threads_fixture.h"
#include "trace_pauses.h"

namespace {

TEST_F(StressThreadsTest, PortThreadsKeepTheirPausesBetweenRequests) {
    // On port 1 the first receive poll finds nothing yet and the first read
    // try fails, so the pauses between polls and between tries show too.
    Begin(PortZeroFaults({R"("req": "ReqGetFifoCnt", "nth": 2, "set": {"value2": 0})",
                          R"("req": "ReqReadData", "nth": 1, "errno": "EAGAIN")"}));
    // Four chunks in RS232, its priority byte, then into RS422.
    ASSERT_TRUE(WaitForChunkWrites(6));
    Finish();

    PauseTable pauses({
        {"mode set to first flush", {5000}},
        {"mode's flush to drain poll (chunk load)", {40000}},
        {"chunk's end flush to next drain poll", {140000}},
        {"chunk write to receive poll", {100000}},
        {"receive poll to receive poll", {100000}},
        {"receive wait to read", {230000}},
        {"read try to read try", {40000}},
        {"read to chunk's end flush (before the compare)", {110000}},
        {"priority write to priority read", {10000}},
    });
    const auto trace = PortTrace(0);
    bool chunkBegun = false;  // since the mode was set
    bool afterWrite = false;
    for (size_t i = 1; i < trace.size(); ++i) {
        const SimTraceLine& prev = trace[i - 1];
        const SimTraceLine& line = trace[i];
        const char* kind = nullptr;
        if (Is(prev, "ReqSetIntfMode") && Is(line, "ReqChannelCommand")) kind = "mode set to first flush";
        if (Is(prev, "ReqChannelCommand") && Is(line, "ReqGetFifoCnt"))
            kind = chunkBegun ? "chunk's end flush to next drain poll" : "mode's flush to drain poll (chunk load)";
        if (IsChunkWrite(prev) && Is(line, "ReqGetFifoCnt")) kind = "chunk write to receive poll";
        if (Is(prev, "ReqGetFifoCnt") && Is(line, "ReqGetFifoCnt") && afterWrite)
            kind = "receive poll to receive poll";
        if (Is(prev, "ReqGetFifoCnt") && IsChunkRead(line)) kind = "receive wait to read";
        if (IsChunkRead(prev) && IsChunkRead(line)) kind = "read try to read try";
        if (IsChunkRead(prev) && Is(line, "ReqChannelCommand")) kind = "read to chunk's end flush (before the compare)";
        if (Is(prev, "ReqWriteData") && IsPriority(prev) && Is(line, "ReqReadData"))
            kind = "priority write to priority read";

        if (Is(line, "ReqSetIntfMode")) chunkBegun = false;
        if (Is(line, "ReqGetFifoCnt")) chunkBegun = true;
        if (Is(line, "ReqWriteData")) afterWrite = IsChunkWrite(line);
        if (Is(line, "ReqReadData") || Is(line, "ReqChannelCommand")) afterWrite = false;
        pauses.Add(kind, prev, line);
    }
    pauses.ExpectEveryPauseKept();
    EXPECT_TRUE(LoggedFailures().empty());
}

// One chunk of a port as the trace shows it.
struct ChunkPolls {
    int chunk;           // 0-3, from the bytes written
    int drainPolls = 0;  // before the write
    int receivePolls = 0;
    int failedReads = 0;
};

// The chunks of port 0, each from its drain polls to the flushes that end it.
std::vector<ChunkPolls> ChunksOf(const std::vector<SimTraceLine>& trace) {
    std::vector<ChunkPolls> chunks;
    bool open = false;  // polls seen since the last flush
    bool written = false;
    for (const SimTraceLine& line : trace) {
        if (Is(line, "ReqGetFifoCnt")) {
            if (!open) chunks.push_back({-1});
            open = true;
            (written ? chunks.back().receivePolls : chunks.back().drainPolls)++;
        } else if (IsChunkWrite(line) && open) {
            chunks.back().chunk = ChunkOfWrite(line);
            written = true;
        } else if (IsChunkRead(line) && open) {
            chunks.back().failedReads += line.err != 0;
        } else if (Is(line, "ReqChannelCommand") || Is(line, "ReqSetIntfMode")) {
            open = false;
            written = false;
        }
    }
    return chunks;
}

struct DotCase {
    const char* name;
    std::string keys;
    std::string error;  // the line that ends each chunk
};

void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }

class StressDotTest : public StressThreadsTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(StressDotTest, DotsComeBeforeChunkZeroAndOnEveryTenthTry) {
    const DotCase& c = GetParam();
    Begin(c.keys, 1);
    ASSERT_TRUE(WaitForOutput(c.error, 4)) << Captured();
    const std::string out = Finish();

    // The output up to each chunk's error line is dots only: one before
    // chunk 0, one on every tenth poll of a wait that did not end there, and
    // one after the tenth failed read try. (The mode's four chunks: an
    // unplugged port's priority byte prints lines of its own after them.)
    const std::vector<ChunkPolls> chunks = ChunksOf(PortTrace(0));
    ASSERT_GE(chunks.size(), 4u);
    size_t from = 0;
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("chunk write " + std::to_string(k));
        const size_t to = out.find(c.error, from);
        ASSERT_NE(to, std::string::npos) << out;
        const std::string dots = out.substr(from, to - from);
        from = to + c.error.size();
        EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << dots;
        const ChunkPolls& p = chunks[k];
        EXPECT_EQ(p.chunk, static_cast<int>(k % 4));
        const int expected = (p.chunk == 0 ? 1 : 0) + (p.drainPolls - 1) / 10 + (p.receivePolls - 1) / 10 +
                             (p.failedReads >= 10 ? 1 : 0);
        EXPECT_EQ(static_cast<int>(dots.size()), expected)
            << "drain polls " << p.drainPolls << ", receive polls " << p.receivePolls << ", failed reads "
            << p.failedReads;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, StressDotTest,
    ::testing::Values(
        // Each receive wait polls about 150 times before it times out.
        DotCase{"Unplugged", R"("ports": {"0": {"plug": "none"}})",
                "\nERROR: Port 1 read buffer wait time expired in mode RS232\n"},
        // Every read try fails, all fifteen of them.
        DotCase{"ReadsFail", PortZeroFaults({R"("req": "ReqReadData", "priority": 0, "errno": "EAGAIN")"}),
                "\nERROR: Cannot read data from port 1 in mode RS232\n"}),
    [](const ::testing::TestParamInfo<DotCase>& info) { return std::string(info.param.name); });

TEST_F(StressThreadsTest, AChunkIsReadAtMostFifteenTimesAndTheNextOneFollows) {
    Begin(PortZeroFaults({R"("req": "ReqReadData", "priority": 0, "errno": "EAGAIN")"}), 1);
    ASSERT_TRUE(WaitForChunkWrites(3));
    Finish();
    const std::vector<ChunkPolls> chunks = ChunksOf(PortTrace(0));
    ASSERT_GE(chunks.size(), 3u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(chunks[k].chunk, static_cast<int>(k)) << "a failed read sends no chunk again";
        EXPECT_EQ(chunks[k].failedReads, 15) << k;
    }
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{kPortOneFailed}));
}

// Port 1's requests of one kind that reached the driver while port 0's
// request `req` (the first of its kind, made slow) was being served.
std::vector<SimTraceLine> PortOneDuringSlowRequest(const std::vector<SimTraceLine>& trace, const std::string& req,
                                                   long long slowUs) {
    long long from = -1;
    for (const SimTraceLine& line : trace)
        if (line.port == 0 && line.req == req && (req != "ReqWriteData" || IsChunkWrite(line))) {
            from = line.timeUs;
            break;
        }
    std::vector<SimTraceLine> out;
    if (from < 0) return out;
    for (const SimTraceLine& line : trace)
        if (line.port == 1 && line.timeUs > from && line.timeUs < from + slowUs) out.push_back(line);
    return out;
}

constexpr long long kSlowUs = 10000000;

TEST_F(StressThreadsTest, DataRequestsReachTheDriverWhileAnotherPortsWriteIsServed) {
    // Port 0's first chunk write takes 10 s; port 1 goes on meanwhile.
    Begin(PortZeroFaults({R"("req": "ReqWriteData", "priority": 0, "nth": 1, "delayUs": 10000000)"}));
    ASSERT_TRUE(WaitForChunkWrites(2));
    Finish();
    const auto during = PortOneDuringSlowRequest(SimTrace(), "ReqWriteData", kSlowUs);
    int polls = 0;
    for (const SimTraceLine& line : during) polls += Is(line, "ReqGetFifoCnt");
    EXPECT_GE(polls, 1) << "port 1 waited for port 0's write";
}

TEST_F(StressThreadsTest, FifoCountRequestsAreMadeUnderTheLock) {
    // Port 0's first FIFO count request takes 10 s: no other port's reaches
    // the driver meanwhile.
    Begin(PortZeroFaults({R"("req": "ReqGetFifoCnt", "nth": 1, "delayUs": 10000000)"}));
    ASSERT_TRUE(WaitForChunkWrites(2));
    Finish();
    for (const SimTraceLine& line : PortOneDuringSlowRequest(SimTrace(), "ReqGetFifoCnt", kSlowUs))
        EXPECT_NE(line.req, "ReqGetFifoCnt") << line.text;
}

}  // namespace
