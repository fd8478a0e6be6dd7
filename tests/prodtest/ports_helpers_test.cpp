// The loopback test's compare and dump helpers, its time limit, and the modem
// signal pairs by connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "find_mismatch.h"
#include "modem_control_test.h"
#include "port_loopback.h"
#include "titled_hex_dump.h"

namespace {

// One row of the FindMismatch table: the positions in differAt are flipped in the second block,
// then both blocks are compared over `length` bytes, and `expected` is the first differing index
// or -1.
struct MismatchCase {
    const char* name;
    std::vector<int> differAt;  // positions changed in the second block
    int length;
    int expected;
};

// The row with differences at 9, 5 and 300 shows that the lowest position wins, not the first one
// listed. Rows with length 8, 0 or -4 return -1 even though a byte differs, because the difference
// lies outside the compared range.
TEST(FindMismatch, FirstDifferingPositionOrMinusOne) {
    const MismatchCase cases[] = {
        {"equal blocks", {}, 512, -1},
        {"first byte differs", {0}, 512, 0},
        {"fifth differs", {5}, 512, 5},
        {"first of several", {9, 5, 300}, 512, 5},
        {"last byte differs", {511}, 512, 511},
        {"difference beyond the length", {8}, 8, -1},
        {"length zero", {0}, 0, -1},
        {"negative length", {0}, -4, -1},
    };
    for (const MismatchCase& c : cases) {
        unsigned char a[512];
        unsigned char b[512];
        // Both blocks get the same bytes, i*7 kept to its low byte, so only the flipped positions
        // differ; XOR with 0x40 always changes a byte.
        for (int i = 0; i < 512; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7);
        for (int p : c.differAt) b[p] ^= 0x40;
        EXPECT_EQ(FindMismatch(a, b, c.length), c.expected) << c.name;
        // With the arguments swapped the result must be the same, so the order of the blocks does
        // not matter.
        EXPECT_EQ(FindMismatch(b, a, c.length), c.expected) << c.name << " (swapped)";
    }
}

// Fills 64 bytes counting up from 0xf0. Byte 16 wraps to 0x00 (0xf0 + 16 = 0x100), which is why
// the 17-byte case ends with "0010: 00". The helper returns what TitledHexDump prints for the
// first `length` bytes.
std::string Dump(const char* title, unsigned length) {
    unsigned char bytes[64];
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(0xf0 + i);
    testing::internal::CaptureStdout();
    TitledHexDump(title, bytes, length);
    return testing::internal::GetCapturedStdout();
}

TEST(TitledHexDump, TitleThenSixteenBytesALineWithOffsets) {
    EXPECT_EQ(Dump("rx status", 0), "rx status:\n");
    EXPECT_EQ(Dump("tx data", 1), "tx data:\n0000: f0\n");
    EXPECT_EQ(Dump("rx data", 16),
              "rx data:\n0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n");
    EXPECT_EQ(Dump("tx data", 17),
              "tx data:\n0000: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n0010: 00\n");
}

TEST(TitledHexDump, FullBlockHasThirtyTwoLinesWithFourDigitOffsets) {
    unsigned char block[512];
    memset(block, 0xab, sizeof block);
    testing::internal::CaptureStdout();
    TitledHexDump("tx data", block, sizeof block);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("tx data:\n0000: ab", 0), 0u);
    EXPECT_NE(out.find("\n01f0: ab ab"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 33);
    // 512 bytes make 32 lines of 16 bytes. Each line is a 5-character offset ("0000:"), 16
    // three-character " ab" groups and a newline, so 54 characters. With the title that is 33
    // newlines, and the last offset is 0x1f0 = 496.
    EXPECT_EQ(out.size(), std::string("tx data:\n").size() + 32 * (5 + 16 * 3 + 1));
}

// The limit is for a 512-byte block at 10 bits per byte, plus 0.1 s. At 921600 baud that is 5120 /
// 921600 = 0.0055556 s, so 0.1055556 s in all. At 115200 baud it is 0.0444444 s, so 0.1444444 s.
TEST(BlockTimeLimit, TenBitTimesPerByteAndATenthOfASecond) {
    EXPECT_NEAR(BlockTimeLimit(921600), 0.1055556, 1e-6);
    EXPECT_NEAR(BlockTimeLimit(115200), 0.1444444, 1e-6);
}

TEST(ModemSignalPairs, ByConnector) {
    struct Case {
        int connector;
        ModemSignalPairs pairs;  // dtr->dsr, dtr->cts, dtr->cd, rts->cts, rts->ri
    };
    // RJ45 drops only RTS->RI. RJ11 checks DTR against CTS and CD, and checks nothing driven by
    // RTS.
    const Case cases[] = {
        {kConnectorRj45, {true, false, true, true, false}},
        {kConnectorDb9, {true, false, true, true, true}},
        {kConnectorDb25, {true, false, true, true, true}},
        {kConnectorRj11, {false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        const ModemSignalPairs p = ModemSignalPairsFor(c.connector);
        EXPECT_EQ(p.dtrToDsr, c.pairs.dtrToDsr) << c.connector;
        EXPECT_EQ(p.dtrToCts, c.pairs.dtrToCts) << c.connector;
        EXPECT_EQ(p.dtrToCd, c.pairs.dtrToCd) << c.connector;
        EXPECT_EQ(p.rtsToCts, c.pairs.rtsToCts) << c.connector;
        EXPECT_EQ(p.rtsToRi, c.pairs.rtsToRi) << c.connector;
    }
}

TEST(PatternLists, ShortListIsEightRandomBlocksSeededWithZero) {
    EXPECT_EQ(ProdShortPatternList[0].kind, PatternRandom);
    EXPECT_EQ(ProdShortPatternList[0].value, 0);
    EXPECT_EQ(ProdShortPatternList[0].blocks, 8);
    EXPECT_EQ(ProdShortPatternList[1].kind, PatternEnd);
}

// Walks the library list up to its PatternEnd row and compares each row with the same row of
// ProdFullPatternList. The production list must end at the same index, after 10 rows holding 96
// blocks.
TEST(PatternLists, FullListMatchesTheLibraryRows) {
    int blocks = 0;
    int i = 0;
    for (; FullPatternList[i].kind != PatternEnd; ++i) {
        EXPECT_EQ(ProdFullPatternList[i].kind, FullPatternList[i].kind) << i;
        EXPECT_EQ(ProdFullPatternList[i].value, FullPatternList[i].value) << i;
        EXPECT_EQ(ProdFullPatternList[i].blocks, FullPatternList[i].blocks) << i;
        blocks += ProdFullPatternList[i].blocks;
    }
    EXPECT_EQ(ProdFullPatternList[i].kind, PatternEnd);
    EXPECT_EQ(i, 10);
    EXPECT_EQ(blocks, 96);
}

}  // namespace
