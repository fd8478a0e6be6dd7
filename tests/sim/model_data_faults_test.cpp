// Data faults: chosen bytes of chosen blocks altered or lost, on the way out
// (what travels the line) or on the way in (what a read hands back).
#include "model_test_support.h"

namespace modeltest {
namespace {

// Short block, so the status slots at kBlock and kBlock + 1 can be checked to stay unwritten.
constexpr int kBlock = 10;

// Consecutive byte values from `first`, e.g. 0x30 to 0x39 for the default.
std::vector<uint8_t> Block(uint8_t first = 0x30) {
    std::vector<uint8_t> b(kBlock);
    for (int i = 0; i < kBlock; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// The block with the bytes at `offsets` taken out.
std::vector<uint8_t> Without(std::vector<uint8_t> b, std::vector<int> offsets) {
    // Erases from the last listed offset backwards, so earlier erasures do not shift the later
    // offsets. This needs `offsets` in ascending order: {4, 7} removes index 7 first and then
    // index 4.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) b.erase(b.begin() + *it);
    return b;
}

// Flips the bits of one byte, e.g. 0x35 ^ 0xFF = 0xCA.
std::vector<uint8_t> Xored(std::vector<uint8_t> b, int offset, uint8_t value) {
    b[offset] ^= value;
    return b;
}

class DataFaultTest : public ModelTest {
protected:
    ControllerBytes c{0};
    // Every case calls this afresh, replacing the previous rack and its faults with one 0x43 board
    // whose fault list is `faults`, and prepares ports 2 and 3.
    void Rack(const std::string& faults) {
        LoadRack(R"({"controllers": [{"devID": "0x43", "plug": "DB9", "faults": )" + faults + "}]}");
        for (int port : {2, 3}) SetUpPort(c, port, 0, false);
    }
    // Writes the block on `port`, lets it loop back through the plug and
    // reads it in mode 0; returns the read, the write's count in *written.
    ReadBack Loop(int port, const std::vector<uint8_t>& block, int* written = nullptr) {
        // Starts at -1 so that a write which never reports its count fails the caller's check.
        int moved = -1;
        EXPECT_EQ(Write(c, port, block, 2, 0, &moved).result, 0);
        if (written) *written = moved;
        // Waits the byte time of mode 0 for the block plus two bytes, enough for the whole block
        // to have looped back before reading.
        AdvanceUs(static_cast<int64_t>(ByteUs(0) * (kBlock + 2)));
        return Read(c, port, 512, 0);
    }
};

TEST_F(DataFaultTest, EachFaultChangesTheBlockAsItSays) {
    const std::vector<uint8_t> sent = Block();
    // The table shows that write faults never change the write's count. Duplicate drop offsets
    // count once ([7, 4, 7]), and a dropLast of the block length or more empties it. Offsets past
    // the block (10, 300, xor at 11) do nothing. An xor on a byte that is also dropped leaves no
    // trace.
    struct Case {
        const char* fault;
        std::vector<uint8_t> back;  // what the read hands back
        int written;                // the write's count
    } cases[] = {
        {R"({"req": "ReqWriteData", "xor": {"offset": 5, "value": 255}})", Xored(sent, 5, 0xFF), kBlock},
        {R"({"req": "ReqWriteData", "dropLast": 1})", Without(sent, {9}), kBlock},
        {R"({"req": "ReqWriteData", "dropOffsets": [4, 7]})", Without(sent, {4, 7}), kBlock},
        {R"({"req": "ReqWriteData", "dropOffsets": [7, 4, 7]})", Without(sent, {4, 7}), kBlock},
        {R"({"req": "ReqWriteData", "dropLast": 10})", {}, kBlock},
        {R"({"req": "ReqWriteData", "dropLast": 12})", {}, kBlock},
        {R"({"req": "ReqWriteData", "dropOffsets": [10, 300], "xor": {"offset": 11, "value": 1}})", sent, kBlock},
        // Offsets count from the block as sent, whatever else is lost.
        {R"({"req": "ReqWriteData", "dropOffsets": [4], "xor": {"offset": 5, "value": 1}})",
         Without(Xored(sent, 5, 1), {4}), kBlock},
        {R"({"req": "ReqWriteData", "dropLast": 1, "xor": {"offset": 9, "value": 1}})", Without(sent, {9}), kBlock},
        {R"({"req": "ReqReadData", "xor": {"offset": 0, "value": 128}})", Xored(sent, 0, 0x80), kBlock},
        {R"({"req": "ReqReadData", "dropLast": 1})", Without(sent, {9}), kBlock},
        {R"({"req": "ReqReadData", "dropOffsets": [0, 9]})", Without(sent, {0, 9}), kBlock},
        {R"({"req": "ReqReadData", "dropLast": 1, "xor": {"offset": 4, "value": 2}})",
         Without(Xored(sent, 4, 2), {9}), kBlock},
        {R"({"req": "ReqReadData", "dropLast": 512})", {}, kBlock},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Rack(std::string("[") + k.fault + "]");
        int written = -1;
        ReadBack rb = Loop(2, sent, &written);
        EXPECT_EQ(written, k.written);
        ASSERT_EQ(rb.res.result, 0);
        // The record's count is what survived the faults, not what was asked for or sent.
        EXPECT_EQ(rb.record.count, static_cast<int>(k.back.size()));
        EXPECT_EQ(rb.data, k.back);
        // A status byte for every byte handed back, none beyond.
        for (size_t i = 0; i < k.back.size(); ++i) EXPECT_EQ(rb.record.status[i], 0) << i;
        for (size_t i = k.back.size(); i < kBlock + 2u; ++i) EXPECT_EQ(rb.record.status[i], 0xEE) << i;
        // Bytes dropped on a read still leave the FIFO, so nothing is left for a second read.
        EXPECT_EQ(Counts(c, 2).rx, 0) << "bytes lost on a read are gone from the FIFO too";
    }
}

TEST_F(DataFaultTest, TakeQueuesOnlyPartOfTheBlock) {
    std::vector<uint8_t> sent(256);
    for (int i = 0; i < 256; ++i) sent[i] = static_cast<uint8_t>(i);
    // With two take faults on one write, the last case expects 40 rather than 100. A take above
    // the 256 bytes sent (512) takes all 256, and take 0 queues nothing.
    struct Case {
        const char* fault;
        int taken;     // the write's count
        int arriving;  // the bytes queued, and those that come back
    } cases[] = {
        {R"({"req": "ReqWriteData", "take": 100})", 100, 100},
        {R"({"req": "ReqWriteData", "take": 0})", 0, 0},
        {R"({"req": "ReqWriteData", "take": 512})", 256, 256},
        {R"({"req": "ReqWriteData", "take": 100, "dropLast": 1})", 100, 99},
        {R"({"req": "ReqWriteData", "take": 100}, {"req": "ReqWriteData", "take": 40})", 40, 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Rack(std::string("[") + k.fault + "]");
        int moved = -1;
        ASSERT_EQ(Write(c, 2, sent, 2, 0, &moved).result, 0);
        EXPECT_EQ(moved, k.taken);
        EXPECT_EQ(Counts(c, 2).tx, k.arriving) << "only the bytes taken wait in the transmit FIFO";
        // 300 byte times are more than the at most 256 queued bytes need, so the transmit FIFO
        // must be empty afterwards.
        AdvanceUs(static_cast<int64_t>(ByteUs(0) * 300));
        EXPECT_EQ(Counts(c, 2).tx, 0);
        ReadBack rb = Read(c, 2, 512, 2);
        EXPECT_EQ(rb.data, std::vector<uint8_t>(sent.begin(), sent.begin() + k.arriving));
    }
}

// With nth 2, only the second write is cut to 3 bytes; the first and third take all 10. Its trace
// line shows the 3 taken against the 10 asked.
TEST_F(DataFaultTest, TakeShowsInTheTraceAndHitsOnlyItsBlock) {
    Rack(R"([{"req": "ReqWriteData", "nth": 2, "take": 3}])");
    EnableTrace(true, true);
    int first = 0, second = 0, third = 0;
    Write(c, 2, Block(), 2, 0, &first);
    Write(c, 2, Block(), 2, 0, &second);
    Write(c, 2, Block(), 2, 0, &third);
    EXPECT_EQ(first, kBlock);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(third, kBlock);
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(TraceField(lines[1], "count"), "3");
    EXPECT_EQ(TraceField(lines[1], "asked"), std::to_string(kBlock));
}

// nth counts only blocks of the fault's port: the first loop on port 3 does not move port 2's
// count, so port 2's second block is the one changed. `from: 2` hits every read on port 3 from the
// second on, so both b and d lose offsets 8 and 9.
TEST_F(DataFaultTest, HitsOnlyTheChosenBlockOfTheChosenPort) {
    Rack(R"([{"req": "ReqWriteData", "port": 2, "nth": 2, "xor": {"offset": 3, "value": 16}},
             {"req": "ReqReadData", "port": 3, "from": 2, "dropLast": 2}])");
    const std::vector<uint8_t> a = Block(0x30), b = Block(0x50), d = Block(0x70);
    EXPECT_EQ(Loop(3, a).data, a) << "another port's blocks do not count";
    EXPECT_EQ(Loop(2, a).data, a);
    EXPECT_EQ(Loop(2, b).data, Xored(b, 3, 16));
    EXPECT_EQ(Loop(2, d).data, d);
    EXPECT_EQ(Loop(3, b).data, Without(b, {8, 9}));
    EXPECT_EQ(Loop(3, d).data, Without(d, {8, 9}));
}

TEST_F(DataFaultTest, FaultsOnOneBlockAddUp) {
    // All four faults match the first block and combine. The xors 1 and 2 on offset 1 give 3. Both
    // dropLast values count from the end of the block as sent, so 3 and 1 overlap and together
    // drop offsets 7 to 9. With offset 0 also gone, six bytes come back.
    Rack(R"([{"req": "ReqWriteData", "nth": 1, "xor": {"offset": 1, "value": 1}},
             {"req": "ReqWriteData", "nth": 1, "xor": {"offset": 1, "value": 2}, "dropOffsets": [0]},
             {"req": "ReqWriteData", "nth": 1, "dropLast": 3},
             {"req": "ReqWriteData", "nth": 1, "dropLast": 1}])");
    const std::vector<uint8_t> sent = Block();
    EXPECT_EQ(Loop(2, sent).data, Without(Xored(sent, 1, 3), {0, 7, 8, 9}));
}

// Write faults must act on the model's own copy: the whole request, data and count included,
// compares equal to what was issued.
TEST_F(DataFaultTest, WriteLeavesTheCallersRecordAsSent) {
    Rack(R"([{"req": "ReqWriteData", "xor": {"offset": 0, "value": 255}, "dropOffsets": [1]}])");
    PortDataRequest r;
    std::memset(&r, 0, sizeof r);
    r.port = 2;
    r.count = 4;
    r.mode = 2;
    r.data[0] = 1, r.data[1] = 2, r.data[2] = 3, r.data[3] = 4;
    r.controller = c.address();
    PortDataRequest before = r;
    ASSERT_EQ(Issue(kCodeData(ReqWriteData), &r).result, 0);
    // Applied after the write succeeds, so a fault that changed the caller's buffer would show up
    // here.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// A 4-byte read takes bytes 0 to 3 from the FIFO and loses offset 2, handing back 0x30, 0x31,
// 0x33. The record's fourth slot keeps the 0 of the request, and 6 bytes stay queued.
TEST_F(DataFaultTest, ReadFaultsLeaveTheRecordPastTheCountAsSent) {
    Rack(R"([{"req": "ReqReadData", "dropOffsets": [2]}])");
    int written = 0;
    ASSERT_EQ(Write(c, 2, Block(), 2, 0, &written).result, 0);
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * (kBlock + 2)));
    ReadBack rb = Read(c, 2, 4, 2);  // mode 2: no status bytes
    const std::vector<uint8_t> sent = Block();
    EXPECT_EQ(rb.data, Without({sent.begin(), sent.begin() + 4}, {2}));
    EXPECT_EQ(rb.record.data[3], 0) << "the fourth byte was lost; nothing is written in its place";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rb.record.status[i], 0xEE) << "mode 2 hands back no status";
    EXPECT_EQ(Counts(c, 2).rx, kBlock - 4) << "the rest waits for the next read";
}

// Priority writes and reads (last argument 1) count as blocks for nth. The second priority byte is
// xored, but the second read then drops it, so only the first byte, 0x41, is seen.
TEST_F(DataFaultTest, PriorityBytesCarryTheirFaultsToo) {
    Rack(R"([{"req": "ReqWriteData", "nth": 2, "xor": {"offset": 0, "value": 1}},
             {"req": "ReqReadData", "nth": 2, "dropLast": 1}])");
    ASSERT_EQ(Write(c, 2, {0x41}, 0, 1).result, 0);
    ASSERT_EQ(Write(c, 2, {0x42}, 0, 1).result, 0);
    AdvanceUs(1000);
    ReadBack first = Read(c, 2, 1, 0, 1);
    EXPECT_EQ(first.data, (std::vector<uint8_t>{0x41}));
    ReadBack second = Read(c, 2, 1, 0, 1);
    EXPECT_EQ(second.record.count, 0) << "the second read lost its only byte";
    EXPECT_EQ(second.record.status[0], 0xEE);
}

TEST_F(DataFaultTest, PriorityKeyPicksPriorityOrNormalBlocks) {
    // Each round writes a normal block, then a priority byte, then another
    // priority byte; the rounds show which of them the fault changed.
    struct Case {
        const char* fault;
        bool normal, firstPriority, secondPriority;  // changed?
    } cases[] = {
        {R"({"req": "ReqWriteData", "priority": 1, "xor": {"offset": 0, "value": 4}})", false, true, true},
        {R"({"req": "ReqWriteData", "priority": 1, "nth": 2, "xor": {"offset": 0, "value": 4}})", false, false, true},
        {R"({"req": "ReqWriteData", "priority": 0, "xor": {"offset": 0, "value": 4}})", true, false, false},
        {R"({"req": "ReqWriteData", "xor": {"offset": 0, "value": 4}})", true, true, true},
        {R"({"req": "ReqReadData", "priority": 1, "from": 2, "xor": {"offset": 0, "value": 4}})", false, false, true},
        {R"({"req": "ReqReadData", "priority": 0, "xor": {"offset": 0, "value": 4}})", true, false, false},
    };
    // xor 4 turns 0x10 into 0x14, 0x20 into 0x24 and 0x30 into 0x34, so each expected value shows
    // whether that block was hit. With `priority: 1` and nth 2, the normal block is not counted,
    // so the second priority byte is the one changed.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Rack(std::string("[") + k.fault + "]");
        ASSERT_EQ(Write(c, 2, {0x10, 0x11}).result, 0);
        ASSERT_EQ(Write(c, 2, {0x20}, 0, 1).result, 0);
        // Four byte times cover the two normal bytes and the priority byte written so far.
        AdvanceUs(static_cast<int64_t>(ByteUs(0) * 4));
        ReadBack first = Read(c, 2, 1, 0, 1);
        ASSERT_EQ(Write(c, 2, {0x30}, 0, 1).result, 0);
        AdvanceUs(static_cast<int64_t>(ByteUs(0) * 2));
        ReadBack second = Read(c, 2, 1, 0, 1);
        // Read last in mode 2, after both priority reads, so it returns only the normal block.
        ReadBack normal = Read(c, 2, 512, 2);
        EXPECT_EQ(normal.data, (std::vector<uint8_t>{static_cast<uint8_t>(k.normal ? 0x14 : 0x10), 0x11}));
        EXPECT_EQ(first.data, (std::vector<uint8_t>{static_cast<uint8_t>(k.firstPriority ? 0x24 : 0x20)}));
        EXPECT_EQ(second.data, (std::vector<uint8_t>{static_cast<uint8_t>(k.secondPriority ? 0x34 : 0x30)}));
    }
}

// The errno fault applies only to priority reads: a normal mode-2 read succeeds, a priority read
// fails with EIO.
TEST_F(DataFaultTest, PriorityKeyAlsoPicksWhichRequestsFail) {
    Rack(R"([{"req": "ReqReadData", "priority": 1, "errno": "EIO"}])");
    EXPECT_EQ(Read(c, 2, 8, 2, 0).res.err, 0);
    EXPECT_EQ(Read(c, 2, 8, 0, 1).res.err, EIO);
}

TEST_F(DataFaultTest, TraceShowsTheCountHandedBack) {
    // 10 bytes minus dropLast 3 leaves 7, which the trace gives as both count and value. The trace
    // is enabled after the write, so the read is its only line.
    Rack(R"([{"req": "ReqReadData", "dropLast": 3}])");
    ASSERT_EQ(Write(c, 2, Block()).result, 0);
    AdvanceUs(static_cast<int64_t>(ByteUs(0) * (kBlock + 2)));
    EnableTrace(true, true);
    Read(c, 2, 512, 0);
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TraceField(lines[0], "count"), "7");
    EXPECT_EQ(TraceField(lines[0], "value"), "7");
    EXPECT_EQ(TraceField(lines[0], "asked"), "512");
}

// Each bad fault must be refused with an error naming the offending key. The ranges tested are:
// xor and dropLast only on data requests, xor offset below 512, xor value from 1 to 255, dropLast
// from 1 to 512, and dropOffsets a non-empty array of offsets that are not negative. Priority must
// be 0 or 1 and only on data requests, and take is allowed only on writes, from 0 to 512.
TEST_F(DataFaultTest, MistakesAreRefused) {
    struct Case {
        const char* fault;
        const char* mentions;
    } cases[] = {
        {R"({"req": "ReqGetMdmsig", "xor": {"offset": 1, "value": 1}})", "faults[0].xor"},
        {R"({"req": "ReqEeprom", "dropLast": 1})", "faults[0].dropLast"},
        {R"({"req": "ReqWriteData", "xor": {"offset": 512, "value": 1}})", "xor.offset"},
        {R"({"req": "ReqWriteData", "xor": {"offset": 1, "value": 0}})", "xor.value"},
        {R"({"req": "ReqWriteData", "xor": {"offset": 1, "value": 256}})", "xor.value"},
        {R"({"req": "ReqWriteData", "xor": {"offset": 1}})", "faults[0].xor"},
        {R"({"req": "ReqWriteData", "xor": {"offset": 1, "value": 1, "bit": 3}})", "bit"},
        {R"({"req": "ReqWriteData", "xor": 5})", "faults[0].xor"},
        {R"({"req": "ReqReadData", "dropLast": 0})", "dropLast"},
        {R"({"req": "ReqReadData", "dropLast": 513})", "dropLast"},
        {R"({"req": "ReqReadData", "dropOffsets": []})", "dropOffsets"},
        {R"({"req": "ReqReadData", "dropOffsets": 4})", "dropOffsets"},
        {R"({"req": "ReqReadData", "dropOffsets": [4, -1]})", "dropOffsets[1]"},
        {R"({"req": "ReqReadData", "priority": 2})", "faults[0].priority"},
        {R"({"req": "ReqReadData", "take": 4})", "faults[0].take"},
        {R"({"req": "ReqWriteData", "take": 513})", "faults[0].take"},
        {R"({"req": "ReqWriteData", "take": -1})", "faults[0].take"},
        {R"({"req": "ReqGetFifoCnt", "priority": 1})", "faults[0].priority"},
    };
    for (const auto& k : cases) {
        // devID is given here as the number 67 (0x43) rather than a string.
        std::string err = LoadRackError(std::string(R"({"controllers": [{"devID": 67, "faults": [)") + k.fault + "]}]}");
        EXPECT_NE(err.find(k.mentions), std::string::npos) << k.fault << " -> " << err;
    }
}

}  // namespace
}  // namespace modeltest
