// The EEPROM images, the programmed mark and the read-back position rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "card_types.h"
#include "eeprom_check.h"
#include "eeprom_images.h"

namespace {

std::vector<uint8_t> Image(int deviceId) {
    uint8_t out[kStandardImageBytes] = {};
    int n = PrepareEepromImage(deviceId, out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(EepromImageTest, EachBoardRowGetsItsImage) {
    const std::vector<uint8_t> quadOcta = {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    for (int row = 0; row < CardTypeBoardRows; ++row) {
        int id = CardTypeTable[row].deviceId;
        SCOPED_TRACE(CardTypeTable[row].name);
        if (id == 0x45 || id == 0x65) {
            EXPECT_EQ(Image(id), quadOcta);
        } else {
            const std::vector<uint8_t> standard = {0x00, 0x1E, 0x7C, uint8_t(id), 0x00, 0x0B,
                                                   0x1E, 0x7C, uint8_t(id), 0x00, 0x12, 0x01,
                                                   0x00, 0x22, 0x06, 0xFF};
            EXPECT_EQ(Image(id), standard);
        }
    }
}

TEST(EepromImageTest, QuadOctaIdsAndNoOthers) {
    struct Case {
        int id;
        bool quadOcta;
    };
    const Case cases[] = {{0x44, true},  {0x45, true},  {0x64, true},  {0x65, true}, {0x43, false},
                          {0x41, false}, {0x72, false}, {0x145, false}, {0, false}};
    for (const Case& c : cases) EXPECT_EQ(UsesQuadOctaImage(c.id), c.quadOcta) << std::hex << c.id;
}

TEST(EepromImageTest, TemplateKeepsTheLastDeviceIdAndStoresOnlyItsLowByte) {
    Image(0x143);
    EXPECT_EQ(StandardEepromImage[3], 0x43);
    EXPECT_EQ(StandardEepromImage[8], 0x43);
    Image(0x45);  // the Quad/Octa image leaves the template alone
    EXPECT_EQ(StandardEepromImage[3], 0x43);
    Image(0x61);
    EXPECT_EQ(StandardEepromImage[3], 0x61);
    EXPECT_EQ(StandardEepromImage[8], 0x61);
}

TEST(EepromImageTest, ProgrammedMarkAtByteFourOrFourteen) {
    struct Case {
        int at;
        uint8_t value;
        bool programmed;
    };
    const Case cases[] = {{4, 0x06, true}, {14, 0x06, true}, {4, 0xFF, false}, {14, 0xFF, false},
                          {5, 0x06, false}, {13, 0x06, false}};
    for (const Case& c : cases) {
        uint8_t buf[kEepromCheckBytes];
        memset(buf, 0xFF, sizeof buf);
        buf[c.at] = c.value;
        EXPECT_EQ(EepromIsProgrammed(buf, kEepromCheckBytes), c.programmed) << c.at;
    }
    uint8_t zeros[kEepromCheckBytes] = {};
    EXPECT_FALSE(EepromIsProgrammed(zeros, kEepromCheckBytes));
}

// The read-back is compared as strings starting at each position: a difference
// is reported at the start of the run of non-zero equal bytes that leads to it.
TEST(EepromCompareTest, PositionRule) {
    struct Case {
        const char* what;
        int changedByte;  // -1: read back unchanged
        int expected;     // 0-based j; the log shows j + 1
    };
    const Case cases[] = {
        {"equal", -1, -1},
        {"byte 0 (zero byte of the image)", 0, 0},
        {"byte 1", 1, 1},
        {"byte 3: run starts at byte 1", 3, 1},
        {"byte 4: run starts at byte 1 (byte 4 is zero, the strings end there)", 4, 1},
        {"byte 8: run starts at byte 5", 8, 5},
        {"byte 10 after a zero byte", 10, 10},
        {"byte 15: run starts at byte 13", 15, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t written[kEepromCheckBytes + 1] = {};
        uint8_t read[kEepromCheckBytes + 1] = {};
        int n = PrepareEepromImage(0x43, written);
        memcpy(read, written, n);
        if (c.changedByte >= 0) read[c.changedByte] ^= 0x01;
        EXPECT_EQ(EepromComparePosition(read, written, n, kEepromCheckBytes), c.expected);
    }
}

TEST(EepromCompareTest, QuadOctaImageAndFailedReadBack) {
    uint8_t written[kEepromCheckBytes] = {};
    uint8_t read[kEepromCheckBytes] = {};
    int n = PrepareEepromImage(0x45, written);
    EXPECT_EQ(EepromComparePosition(read, written, n, kEepromCheckBytes), 0);  // nothing came back
    memcpy(read, written, n);
    read[5] = 0x00;  // 0xFF lost: strings from byte 3 differ first
    EXPECT_EQ(EepromComparePosition(read, written, n, kEepromCheckBytes), 3);
}

TEST(EepromCompareTest, StringsNeverRunPastTheBuffers) {
    // Buffers without any zero byte: the compare stops at their end.
    uint8_t a[8], b[8];
    memset(a, 0xFF, sizeof a);
    memset(b, 0xFF, sizeof b);
    EXPECT_EQ(EepromComparePosition(a, b, 8, 8), -1);
    b[7] = 0xFE;
    EXPECT_EQ(EepromComparePosition(a, b, 8, 8), 0);
    EXPECT_EQ(EepromComparePosition(a, b, 100, 8), 0);  // a length above the buffers is cut
}

}  // namespace
