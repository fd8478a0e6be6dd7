// HexDump and ElapsedSeconds.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <climits>
#include <string>

#include "elapsed.h"
#include "hex_dump.h"

namespace {

#if defined(TIDE_PROFILE_DIAG)
// Routes HexDump's output through gtest's stdout capture; the fflush pushes anything still held in
// the stdio buffer into the capture before it is read back, otherwise the tail of the dump could
// be lost.
std::string Dump(const unsigned char* bytes, unsigned length) {
    testing::internal::CaptureStdout();
    HexDump(bytes, length);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The expected strings fix the layout: a leading newline, then rows of up to 16 bytes, each a
// four-digit hex offset, one space and " xx" per byte, rows split by newlines and one final
// newline; 17 bytes give a full row at 0000 and a row at 0010 holding b0.
TEST(HexDumpTest, Layouts) {
    unsigned char bytes[40];
    // Byte i holds 0xA0 + i so each value shows its own position; 40 bytes end at 0xC7 without
    // wrapping.
    for (unsigned i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
    struct Case {
        unsigned length;
        const char* expected;
    };
    const Case cases[] = {
        {0, "\n"},
        {1, "\n0000  a0\n"},
        {16, "\n0000  a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af\n"},
        {17, "\n0000  a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af\n0010  b0\n"},
        {33,
         "\n0000  a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af"
         "\n0010  b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 ba bb bc bd be bf\n0020  c0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Dump(bytes, c.length), c.expected) << c.length;
}

TEST(HexDumpTest, OffsetsOfALargeBlock) {
    unsigned char bytes[512] = {};
    std::string out = Dump(bytes, sizeof(bytes));
    // 512 bytes make 32 rows, the last starting at 496 = 0x1f0.
    EXPECT_NE(out.find("\n01f0  00"), std::string::npos);
    EXPECT_EQ(out.size(), 32u * (1 + 5 + 16 * 3) + 1);  // 32 lines and the final newline
}
#endif

TEST(ElapsedSecondsTest, Differences) {
    struct Case {
        long laterSec, laterUsec, earlierSec, earlierUsec;
        double expected;
    };
    const Case cases[] = {
        {10, 100000, 9, 900000, 0.2},
        {9, 900000, 10, 100000, -0.2},
        {5, 0, 5, 0, 0.0},
        {1000, 999999, 1000, 0, 0.999999},
        {123456, 500000, 123400, 250000, 56.25},
    };
    for (const Case& c : cases) {
        struct timeval later = {c.laterSec, c.laterUsec};
        struct timeval earlier = {c.earlierSec, c.earlierUsec};
        EXPECT_NEAR(ElapsedSeconds(&later, &earlier), c.expected, 1e-9)
            << c.laterSec << "." << c.laterUsec << " after " << c.earlierSec << "." << c.earlierUsec;
    }
}

// INT32_MIN - INT32_MAX is -2^32 + 1, which wraps to 1 when the seconds are subtracted as 32-bit
// numbers.
TEST(ElapsedSecondsTest, SecondsWrapAsThirtyTwoBitNumbers) {
    struct timeval later = {static_cast<time_t>(INT32_MIN), 0};
    struct timeval earlier = {static_cast<time_t>(INT32_MAX), 0};
    EXPECT_NEAR(ElapsedSeconds(&later, &earlier), 1.0, 1e-9);
}

}  // namespace
