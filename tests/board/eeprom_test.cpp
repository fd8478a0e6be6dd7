// WriteEeprom and ReadEeprom on the simulator, in the profile this binary was
// built with (the record's data area differs: 128 bytes, 1024 in tidediag).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data_sim.h"
#include "eeprom.h"

namespace {

using namespace datatest;

// The rack's EEPROM starts 00 11 22 ... ff, then reads 0xFF.
const uint8_t kRackImage[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Starts a fresh simulated one-board rack with device ID 0x43. Any extra JSON, such as a "faults"
// list, is spliced into the board's description. Each call replaces the previous board, so loop
// iterations do not share state.
Controller* Board(const std::string& extra = "") {
    return StartBoard(OneBoardRack(0x43, false, extra), false);
}

// The data area is the record size less a 12-byte head: 140 - 12 = 128 bytes, or 1036 - 12 = 1024
// in tidediag.
TEST(EepromTest, RecordSizeFollowsTheProfile) {
    const size_t expected = std::string(kProfile.program) == "tidediag" ? 1036u : 140u;
    EXPECT_EQ(sizeof(EepromRequest), expected);
    EXPECT_EQ(static_cast<size_t>(kEepromDataBytes), expected - 12);
}

// The sent record is rebuilt from the raw bytes the simulator traced. It checks op 0 for a write,
// the length, the six image bytes and zeros in every later byte of the area. Reading 16 bytes back
// then shows the first six replaced.
TEST(EepromTest, SixByteWriteSendsTheBytesAndZeroesTheRestOfTheArea) {
    Controller* c = Board();
    const uint8_t image[6] = {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    EXPECT_EQ(WriteEeprom(DeviceFd(), image, 6, c), 0);
    auto requests = TraceOf(SimTrace(), "ReqEeprom");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ExtraInt(requests[0], "code"), static_cast<long long>(CodeEeprom));
    std::vector<uint8_t> raw = RawBytes(requests[0]);
    ASSERT_EQ(raw.size(), sizeof(EepromRequest));
    EepromRequest sent;
    memcpy(&sent, raw.data(), sizeof(sent));
    EXPECT_EQ(sent.op, 0);
    EXPECT_EQ(sent.length, 6);
    EXPECT_EQ(memcmp(sent.data, image, 6), 0);
    int zeros = 0;
    for (int i = 6; i < kEepromDataBytes; ++i) zeros += sent.data[i] == 0;
    EXPECT_EQ(zeros, kEepromDataBytes - 6);  // 122 in tideprod and tidebench
    EXPECT_EQ(sent.controller, ControllerAddress(c));

    uint8_t back[16];
    EXPECT_EQ(ReadEeprom(DeviceFd(), back, 16, c), 0);
    EXPECT_EQ(memcmp(back, image, 6), 0);
    EXPECT_EQ(memcmp(back + 6, kRackImage + 6, 10), 0);  // a write changes only its bytes
}

// The buffer starts as 0xEE, so any byte ReadEeprom did not write would show. The request goes out
// with op 1, the asked length and an all-zero data area, and the 16 bytes come back equal to the
// rack image.
TEST(EepromTest, ReadRecordAndResult) {
    Controller* c = Board();
    uint8_t buffer[16];
    memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(ReadEeprom(DeviceFd(), buffer, 16, c), 0);
    EXPECT_EQ(memcmp(buffer, kRackImage, 16), 0);
    auto requests = TraceOf(SimTrace(), "ReqEeprom");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<uint8_t> raw = RawBytes(requests[0]);
    ASSERT_EQ(raw.size(), sizeof(EepromRequest));
    EepromRequest sent;
    memcpy(&sent, raw.data(), sizeof(sent));
    EXPECT_EQ(sent.op, 1);
    EXPECT_EQ(sent.length, 16);
    for (int i = 0; i < kEepromDataBytes; ++i) ASSERT_EQ(sent.data[i], 0) << i;
}

// The driver answers that only 8 bytes were read. ReadEeprom still returns 0, copies those 8 and
// zeroes bytes 8 to 15 of the asked 16 instead of leaving them 0xEE.
TEST(EepromTest, ShortReadLeavesTheRestZero) {
    Controller* c = Board(R"("faults": [{"req": "ReqEeprom", "op": "read", "set": {"length": 8}}])");
    uint8_t buffer[16];
    memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(ReadEeprom(DeviceFd(), buffer, 16, c), 0);
    EXPECT_EQ(memcmp(buffer, kRackImage, 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

// Both cases fail with EIO and return -1. Without "fill" the driver writes nothing, so all 16
// asked bytes come back 0. With "fill" the image is already in the record, so all 16 are copied.
// The 4 bytes past the ask stay 0xEE either way.
TEST(EepromTest, FailedReadStillZeroesAndCopiesWhatTheDriverLeft) {
    struct Case {
        const char* fault;
        int copied;  // bytes of the image the buffer receives
    };
    const Case cases[] = {
        {R"({"req": "ReqEeprom", "op": "read", "errno": "EIO"})", 0},
        {R"({"req": "ReqEeprom", "op": "read", "errno": "EIO", "fill": true})", 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Controller* c = Board(std::string(R"("faults": [)") + k.fault + "]");
        uint8_t buffer[20];
        memset(buffer, 0xEE, sizeof(buffer));
        // errno is cleared so the check sees only what this call set.
        errno = 0;
        EXPECT_EQ(ReadEeprom(DeviceFd(), buffer, 16, c), -1);
        EXPECT_EQ(errno, EIO);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i < k.copied ? kRackImage[i] : 0) << i;
        for (int i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
    }
}

// After the failed write, reading the first 4 bytes still gives the rack image, so the simulator
// applied nothing.
TEST(EepromTest, FailedWriteReturnsTheError) {
    Controller* c = Board(R"("faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])");
    const uint8_t image[4] = {1, 2, 3, 4};
    errno = 0;
    EXPECT_EQ(WriteEeprom(DeviceFd(), image, 4, c), -1);
    EXPECT_EQ(errno, EIO);
    uint8_t back[4];
    EXPECT_EQ(ReadEeprom(DeviceFd(), back, 4, c), 0);
    EXPECT_EQ(memcmp(back, kRackImage, 4), 0);
}

// A driver that reports more bytes read than were asked must not make the
// library write past the caller's buffer.
TEST(EepromTest, DriverLengthBeyondTheAskIsBounded) {
    // The lengths are far past the ask (4096, 100000), one byte past it (17) and negative (-7). A
    // positive length yields the 16 image bytes and a negative one yields zeros. The 64 spare
    // bytes of the guarded buffer must stay 0xEE in every case.
    const int lengths[] = {4096, 17, 100000, -7};
    for (int driverLength : lengths) {
        SCOPED_TRACE(driverLength);
        Controller* c = Board(R"("faults": [{"req": "ReqEeprom", "op": "read", "set": {"length": )" +
                              std::to_string(driverLength) + "}}]");
        std::vector<uint8_t> buffer(16, 0xEE);  // exactly the bytes asked
        std::vector<uint8_t> guarded(16 + 64, 0xEE);
        EXPECT_EQ(ReadEeprom(DeviceFd(), buffer.data(), 16, c), 0);
        EXPECT_EQ(ReadEeprom(DeviceFd(), guarded.data(), 16, c), 0);
        for (size_t i = 16; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << i;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], driverLength > 0 ? kRackImage[i] : 0) << i;
    }
}

// The record holds kEepromDataBytes: a longer request is cut to the area, so
// neither the library nor the driver works past the record.
TEST(EepromTest, LengthBeyondTheDataAreaIsCutToTheArea) {
    Controller* c = Board();
    // The length is the area plus 50, e.g. 128 + 50 = 178 in tideprod. Both requests report asking
    // for exactly the area.
    const int length = kEepromDataBytes + 50;
    std::vector<uint8_t> image(static_cast<size_t>(length), 0x5C);
    EXPECT_EQ(WriteEeprom(DeviceFd(), image.data(), length, c), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(length), 0xEE);
    EXPECT_EQ(ReadEeprom(DeviceFd(), buffer.data(), length, c), 0);
    auto requests = TraceOf(SimTrace(), "ReqEeprom");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(ExtraInt(requests[0], "asked"), kEepromDataBytes);
    EXPECT_EQ(ExtraInt(requests[1], "asked"), kEepromDataBytes);
    for (int i = 0; i < kEepromDataBytes; ++i) ASSERT_EQ(buffer[i], 0x5C) << i;
    // The 50 bytes past the area are not left 0xEE but zeroed by ReadEeprom.
    for (int i = kEepromDataBytes; i < length; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

}  // namespace
