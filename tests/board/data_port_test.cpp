// WritePortData, ReadPortData and GetFifoCnt on the simulator.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data_sim.h"
#include "port_data.h"
#include "port_settings.h"

namespace {

using namespace datatest;

// A board whose port 0 loops back through its plug at 921600 baud. `extra`
// goes into the controller object (faults and the like).
Controller* LoopedBoard(const std::string& extra = "") {
    // One 0x43 controller with no second ASIC. Port 0 is set to 921600 baud, then the trace is
    // cleared so each test sees only its own requests.
    Controller* c = StartBoard(OneBoardRack(0x43, false, extra), false);
    SetBaudRate(DeviceFd(), 0, 921600, c);
    SimTraceClear(true);
    return c;
}

// Byte i is `first + 7*i` wrapped to 8 bits (first 1 gives 1, 8, 15, …), a pattern that makes a
// shifted or truncated copy show up in memcmp.
std::vector<uint8_t> Bytes(int count, uint8_t first) {
    std::vector<uint8_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i * 7);
    return v;
}

// Prefilled with 0x5A so a record of the wrong size leaves visible filler rather than stray stack
// bytes; the size mismatch itself is reported by the EXPECT.
PortDataRequest RecordOf(const SimTraceLine& line) {
    PortDataRequest req;
    memset(&req, 0x5A, sizeof(req));
    std::vector<uint8_t> raw = RawBytes(line);
    EXPECT_EQ(raw.size(), sizeof(req));
    if (raw.size() == sizeof(req)) memcpy(&req, raw.data(), sizeof(req));
    return req;
}

// Sends `data` through the loop and waits until all of it has come back.
void Loop(const std::vector<uint8_t>& data, Controller* c) {
    // Writes go out in chunks of at most 512 bytes, since one write sends no more. For 600 bytes
    // that is 512 and then 88.
    size_t sent = 0;
    while (sent < data.size()) {
        int chunk = static_cast<int>(std::min<size_t>(512, data.size() - sent));
        ASSERT_EQ(WritePortData(DeviceFd(), 0, chunk, data.data() + sent, DataModeBlock, 0, c), chunk);
        sent += static_cast<size_t>(chunk);
    }
    // Waits until the receive FIFO holds every byte sent, then clears the trace so the reads that
    // follow are traced alone.
    ASSERT_TRUE(WaitForRx(0, static_cast<int>(data.size()), c));
    SimTraceClear(true);
}

// A write of 600 is cut to 512 before it reaches the driver. The traced record asks for 512,
// carries the first 512 data bytes and the controller address, and has an all-zero status array.
TEST(PortDataTest, WriteOfSixHundredSendsFiveHundredTwelve) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(600, 1);
    int result = WritePortData(DeviceFd(), 0, 600, data.data(), DataModeBlock, 0, c);
    EXPECT_EQ(result, 512);
    auto writes = TraceOf(SimTrace(), "ReqWriteData");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(ExtraInt(writes[0], "asked"), 512);
    PortDataRequest sent = RecordOf(writes[0]);
    EXPECT_EQ(sent.port, 0);
    EXPECT_EQ(sent.count, 512);
    EXPECT_EQ(memcmp(sent.data, data.data(), 512), 0);
    EXPECT_EQ(sent.controller, ControllerAddress(c));
    for (uint8_t s : sent.status) ASSERT_EQ(s, 0);
    // Confirms the 512 bytes that were sent came back through the loop.
    ASSERT_TRUE(WaitForRx(0, 512, c));
}

TEST(PortDataTest, WriteRecordIsZeroBeyondTheBytesGiven) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(10, 0x80);
    EXPECT_EQ(WritePortData(DeviceFd(), 0, 10, data.data(), DataModeBlock, 0, c), 10);
    auto writes = TraceOf(SimTrace(), "ReqWriteData");
    ASSERT_EQ(writes.size(), 1u);
    PortDataRequest sent = RecordOf(writes[0]);
    EXPECT_EQ(memcmp(sent.data, data.data(), 10), 0);
    // The record's data area is zero beyond the 10 bytes given, up to its 512.
    for (int i = 10; i < 512; ++i) ASSERT_EQ(sent.data[i], 0) << i;
}

// With priority 1 the sent mode is always 0. With priority 0, modes 0 and 1 pass unchanged and any
// other value (2, 3, 7, -1) becomes 2. Reads and writes follow the same rule, the priority is
// passed as given, and a read asks for the count given.
TEST(PortDataTest, ModeAndPriorityRule) {
    struct Case {
        int mode, priority, sentMode;
    };
    const Case cases[] = {
        {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 2}, {-1, 0, 2},
        {1, 0, 1}, {0, 0, 0}, {2, 0, 2}, {7, 0, 2}, {-5, 1, 0},
    };
    // No plug, so nothing written is looped back; only the requests are checked.
    Controller* c = LoopedBoard(R"("plug": "none")");
    uint8_t byte = 0x42;
    uint8_t buffer[4];
    uint8_t status[4];
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " priority " << k.priority);
        SimTraceClear(true);
        WritePortData(DeviceFd(), 0, 1, &byte, k.mode, k.priority, c);
        ReadPortData(DeviceFd(), 0, buffer, status, 4, k.mode, k.priority, c);
        auto trace = SimTrace();
        auto writes = TraceOf(trace, "ReqWriteData");
        auto reads = TraceOf(trace, "ReqReadData");
        ASSERT_EQ(writes.size(), 1u);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(ExtraInt(writes[0], "mode"), k.sentMode);
        EXPECT_EQ(ExtraInt(reads[0], "mode"), k.sentMode);
        EXPECT_EQ(ExtraInt(writes[0], "priority"), k.priority);
        EXPECT_EQ(ExtraInt(reads[0], "priority"), k.priority);
        EXPECT_EQ(ExtraInt(reads[0], "asked"), 4);
    }
}

TEST(PortDataTest, ShortReadLeavesTheRestZero) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(100, 3);
    Loop(data, c);
    std::vector<uint8_t> buffer(512, 0xEE);
    std::vector<uint8_t> status(512, 0xEE);
    // 100 bytes waiting and 512 asked: 100 come back, the buffer is zeroed from 100 to 512, and
    // the status buffer is all zero.
    EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer.data(), status.data(), 512, DataModeStatus, 0, c), 100);
    EXPECT_EQ(memcmp(buffer.data(), data.data(), 100), 0);
    for (int i = 100; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;
    for (int i = 0; i < 512; ++i) ASSERT_EQ(status[i], 0) << i;  // good status, then zeroed
}

TEST(PortDataTest, ReadOfSixHundredTouchesAtMost512BytesOfEachBuffer) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(600, 9);
    Loop(data, c);
    // 600 bytes asked of buffers that hold 512: a read neither fills nor
    // clears more than 512 bytes, so the guard behind them stays as it was.
    std::vector<uint8_t> buffer(700, 0xEE);
    std::vector<uint8_t> status(700, 0xEE);
    // The ask is cut to 512 before the driver sees it.
    EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer.data(), status.data(), 600, DataModeStatus, 0, c), 512);
    auto reads = TraceOf(SimTrace(), "ReqReadData");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(ExtraInt(reads[0], "asked"), 512);
    EXPECT_EQ(memcmp(buffer.data(), data.data(), 512), 0);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(status[i], 0) << i;
    for (int i = 512; i < 700; ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << i;
        ASSERT_EQ(status[i], 0xEE) << i;
    }
}

// Even a failed read zeroes no more than 512 bytes of either buffer, though 600 were asked.
TEST(PortDataTest, FailedReadOfSixHundredClearsAtMost512Bytes) {
    Controller* c = LoopedBoard(R"("faults": [{"req": "ReqReadData", "errno": "EIO"}])");
    std::vector<uint8_t> buffer(700, 0xEE);
    std::vector<uint8_t> status(700, 0xEE);
    EXPECT_LT(ReadPortData(DeviceFd(), 0, buffer.data(), status.data(), 600, DataModeBlock, 0, c), 0);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(buffer[i], 0) << i;
        ASSERT_EQ(status[i], 0) << i;
    }
    for (int i = 512; i < 700; ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << i;
        ASSERT_EQ(status[i], 0xEE) << i;
    }
}

// A null status buffer is accepted; the data buffer is still zeroed past the 20 bytes received.
TEST(PortDataTest, ReadWithoutStatusBuffer) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(20, 0x30);
    Loop(data, c);
    std::vector<uint8_t> buffer(32, 0xEE);
    EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer.data(), nullptr, 32, DataModeStatus, 0, c), 20);
    EXPECT_EQ(memcmp(buffer.data(), data.data(), 20), 0);
    for (int i = 20; i < 32; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

// Fifty normal bytes wait in the FIFO while three bytes are written with priority 1. A priority
// read must return just those three, in order. The short sleep gives them time to loop back.
TEST(PortDataTest, PriorityReadReturnsThePriorityBytesOnly) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> normal = Bytes(50, 0x10);
    Loop(normal, c);
    const uint8_t priority[3] = {0xA1, 0xB2, 0xC3};
    for (uint8_t b : priority) ASSERT_EQ(WritePortData(DeviceFd(), 0, 1, &b, DataModeBlock, 1, c), 1);
    usleep(10000);
    uint8_t buffer[8];
    uint8_t status[8];
    memset(buffer, 0xEE, sizeof(buffer));
    memset(status, 0xEE, sizeof(status));
    EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer, status, 8, DataModeBlock, 1, c), 3);
    EXPECT_EQ(memcmp(buffer, priority, 3), 0);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(buffer[i], 0) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(status[i], 0) << i;
}

TEST(PortDataTest, FailedReadReturnsTheErrorWithZeroedBuffers) {
    // The read fails with EIO while the fault has `fill` set. The caller still gets -1 with errno
    // EIO, both buffers zeroed over the 64 asked, and the bytes past 64 untouched.
    Controller* c = LoopedBoard(R"("faults": [{"req": "ReqReadData", "errno": "EIO", "fill": true}])");
    std::vector<uint8_t> data = Bytes(64, 0x44);
    Loop(data, c);
    std::vector<uint8_t> buffer(80, 0xEE);
    std::vector<uint8_t> status(80, 0xEE);
    errno = 0;
    EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer.data(), status.data(), 64, DataModeStatus, 0, c), -1);
    EXPECT_EQ(errno, EIO);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(buffer[i], 0) << i;
        ASSERT_EQ(status[i], 0) << i;
    }
    for (int i = 64; i < 80; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

TEST(PortDataTest, FailedWriteReturnsTheError) {
    Controller* c = LoopedBoard(R"("faults": [{"req": "ReqWriteData", "errno": "EBUSY"}])");
    std::vector<uint8_t> data = Bytes(16, 1);
    errno = 0;
    // A write failure returns -1 and leaves the driver's errno (EBUSY) for the caller.
    EXPECT_EQ(WritePortData(DeviceFd(), 0, 16, data.data(), DataModeBlock, 0, c), -1);
    EXPECT_EQ(errno, EBUSY);
}

// A driver that hands back a count other than what it was asked for must not
// make the library copy past the record or the caller's buffers, nor report
// more bytes than the caller's buffer holds.
TEST(PortDataTest, DriverCountBeyondTheAskIsBounded) {
    // The count returned is the driver's count clamped to 0 through the ask. So 600 against an ask
    // of 100 gives 100, -5 gives 0, and 2 against 1 gives 1.
    struct Case {
        int asked;
        int driverCount;
        int expected;
    };
    const Case cases[] = {
        {100, 600, 100}, {512, 600, 512}, {16, 100000, 16}, {100, -5, 0}, {1, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << k.asked << " driver count " << k.driverCount);
        Controller* c = LoopedBoard(R"("faults": [{"req": "ReqReadData", "set": {"count": )" +
                                    std::to_string(k.driverCount) + "}}]");
        std::vector<uint8_t> data = Bytes(k.asked, 0x21);
        Loop(data, c);
        // Exactly the bytes asked (the sanitizer build traps any overrun),
        // checked again through a guard copy.
        std::vector<uint8_t> buffer(static_cast<size_t>(k.asked), 0xEE);
        std::vector<uint8_t> status(static_cast<size_t>(k.asked), 0xEE);
        // The second read goes into a buffer 64 bytes larger with no status buffer; the fault
        // applies to it too, and its tail past the ask must stay 0xEE.
        std::vector<uint8_t> guard(static_cast<size_t>(k.asked) + 64, 0xEE);
        EXPECT_EQ(ReadPortData(DeviceFd(), 0, buffer.data(), status.data(), k.asked, DataModeStatus, 0, c),
                  k.expected);
        EXPECT_EQ(ReadPortData(DeviceFd(), 0, guard.data(), nullptr, k.asked, DataModeBlock, 0, c),
                  k.expected);
        for (size_t i = static_cast<size_t>(k.asked); i < guard.size(); ++i) ASSERT_EQ(guard[i], 0xEE) << i;
        if (k.expected > 0) {
            EXPECT_EQ(memcmp(buffer.data(), data.data(), static_cast<size_t>(k.expected)), 0);
        }
    }
}

TEST(PortDataTest, DriverCountBeyondTheAskIsBoundedForWrites) {
    struct Case {
        int sent;
        int driverCount;
        int expected;
    };
    // Write counts are clamped the same way: 600 gives 10, 513 gives 512, -3 gives 0, and a
    // smaller count such as 5 passes through.
    const Case cases[] = {{10, 600, 10}, {512, 513, 512}, {8, -3, 0}, {8, 5, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "sent " << k.sent << " driver count " << k.driverCount);
        Controller* c = LoopedBoard(R"("faults": [{"req": "ReqWriteData", "set": {"count": )" +
                                    std::to_string(k.driverCount) + "}}]");
        std::vector<uint8_t> data = Bytes(k.sent, 0x70);
        EXPECT_EQ(WritePortData(DeviceFd(), 0, k.sent, data.data(), DataModeBlock, 0, c), k.expected);
    }
}

// The driver's `value` becomes the TX count and `value2` the RX count. With the fault's `fill`
// set, the counts are written even though -1 is returned. Without it, a failure sets both to 0
// rather than leaving the caller's 99. Every case sends exactly the record InitPortRequest builds
// for port 3.
TEST(FifoCountTest, CountsAndFailures) {
    struct Case {
        const char* faults;
        int result;
        int tx, rx;
        bool perror;
    };
    const Case cases[] = {
        {R"([{"req": "ReqGetFifoCnt", "set": {"value": 7, "value2": 9}}])", 0, 7, 9, false},
        {R"([{"req": "ReqGetFifoCnt", "errno": "EIO", "fill": true, "set": {"value": 7, "value2": 9}}])", -1, 7,
         9, true},
        {R"([{"req": "ReqGetFifoCnt", "errno": "EIO"}])", -1, 0, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.faults);
        Controller* c = LoopedBoard(std::string(R"("faults": )") + k.faults);
        int tx = 99;
        int rx = 99;
        testing::internal::CaptureStderr();
        int result = GetFifoCnt(DeviceFd(), 3, &tx, &rx, c);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(tx, k.tx);
        EXPECT_EQ(rx, k.rx);
        // A failure prints the TX-count message with the EIO text, whichever count was asked for.
        EXPECT_EQ(err, k.perror ? std::string("Error:  Unable to get TX Count: ") + strerror(EIO) + "\n" : "");

        auto counts = TraceOf(SimTrace(), "ReqGetFifoCnt");
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].port, 3);
        PortRequest expected;
        InitPortRequest(&expected, c, 3, 0, 0);
        std::vector<uint8_t> raw = RawBytes(counts[0]);
        ASSERT_EQ(raw.size(), sizeof(expected));
        EXPECT_EQ(memcmp(raw.data(), &expected, sizeof(expected)), 0);
    }
}

TEST(FifoCountTest, ReportsBytesWaitingInTheReceiveFifo) {
    Controller* c = LoopedBoard();
    std::vector<uint8_t> data = Bytes(300, 5);
    Loop(data, c);
    int tx = -1;
    int rx = -1;
    // After 300 bytes have looped back and WaitForRx has seen them, nothing is left to transmit
    // and all 300 wait to be read.
    EXPECT_EQ(GetFifoCnt(DeviceFd(), 0, &tx, &rx, c), 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(rx, 300);
}

}  // namespace
