// The bench test's titled hex dump and its bit text of one byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "byte_format.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Each case pairs a byte with its eight characters, most significant bit first: 0xa5 is 1010 0101,
// so "10100101". The failure message prints the byte as a number.
TEST(ByteFormatTest, ByteBits) {
    struct Case {
        uint8_t byte;
        const char* bits;
    };
    const Case cases[] = {{0xa5, "10100101"}, {0x00, "00000000"}, {0xff, "11111111"},
                          {0x80, "10000000"}, {0x01, "00000001"}, {0x3c, "00111100"}};
    for (const Case& c : cases) EXPECT_STREQ(FormatByteBits(c.byte), c.bits) << int(c.byte);
}

// FormatByteBits returns the same buffer on every call, so a caller that needs an earlier result
// must copy it, as kept does, before the next call overwrites it.
TEST(ByteFormatTest, ByteBitsShareOneBuffer) {
    const char* first = FormatByteBits(0x0f);
    std::string kept = first;
    const char* second = FormatByteBits(0xf0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(kept, "00001111");
    EXPECT_STREQ(first, "11110000");  // the earlier result is overwritten
}

// The bytes count up from 0xf0 and wrap past 0xff to 0x00, so offset 0x10 starts at 00 and offset
// 0x20 holds 10. The output is a title line with the length in brackets, then rows of 16 bytes,
// each led by a four-digit hex offset; length 0 gives the title alone.
TEST(ByteFormatTest, TitledHexDump) {
    uint8_t bytes[33];
    for (int i = 0; i < 33; ++i) bytes[i] = static_cast<uint8_t>(0xf0 + i);
    struct Case {
        int length;
        std::string text;
    };
    const Case cases[] = {
        {0, "rx data [0]:\n"},
        {1, "rx data [1]:\n0000: f0\n"},
        {16, "rx data [16]:\n0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n"},
        {17, "rx data [17]:\n0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n0010: 00\n"},
        {33, "rx data [33]:\n0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff"
             "\n0010: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n0020: 10\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        TitledHexDump("rx data", bytes, c.length);
        EXPECT_EQ(GetCapturedStdout(), c.text) << c.length;
    }
}

}  // namespace
