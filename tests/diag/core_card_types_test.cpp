// The card-type table and the lookups by device id.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "card_types.h"

namespace {

// The expected values of one table row, in the same field order the test compares.
struct Row {
    int ports;
    int deviceId;
    int secondAsic;
    const char* name;
    int connector;
    int modes;
};

// Order matters: the test checks by index, and CardTypeFor(0x72) must point at index 16, the last
// row.
const Row kExpected[] = {
    {8, 0x40, 0, "Tidewarden Zephyrin OCTA (8 PORT) RJ45", 1, 7},
    {32, 0x41, 1, "Tidewarden Zephyrin 32 PORT EXT I/F", 0, 7},
    {8, 0x42, 0, "Tidewarden Zephyrin 8 PORT EXT I/F", 0, 7},
    {16, 0x43, 0, "Tidewarden Zephyrin 16 PORT EXT I/F", 0, 7},
    {4, 0x44, 0, "Tidewarden Zephyrin QUAD (4 PORT)", 2, 7},
    {8, 0x45, 0, "Tidewarden Zephyrin OCTA (8 PORT)", 2, 7},
    {4, 0x46, 0, "Tidewarden Zephyrin EXT I/F (4 PORT)", 2, 7},
    {8, 0x60, 0, "Tidewarden Halcyon OCTA (8 PORT) RJ45", 1, 7},
    {32, 0x61, 1, "Tidewarden Halcyon 32 PORT EXT I/F", 0, 7},
    {8, 0x62, 0, "Tidewarden Halcyon 8 PORT EXT I/F", 0, 7},
    {16, 0x63, 0, "Tidewarden Halcyon 16 PORT EXT I/F", 0, 7},
    {4, 0x64, 0, "Tidewarden Halcyon QUAD (4 PORT)", 2, 7},
    {8, 0x65, 0, "Tidewarden Halcyon OCTA (8 PORT)", 2, 7},
    {4, 0x66, 0, "Tidewarden Halcyon EXT I/F (4 PORT)", 2, 7},
    {4, 0x67, 0, "Tidewarden Halcyon QUAD (4 PORT) RJ45", 1, 7},
    {8, 0x68, 0, "Tidewarden Halcyon OCTA (8 PORT) RJ11", 4, 7},
    {8, 0x72, 0, "Tidewarden Halcyon OCTA (8 PORT) SMPTE", 2, 2},
};

TEST(CardTypeTable, HoldsTheSeventeenRowsInOrder) {
    ASSERT_EQ(CardTypeCount, 17);
    // Checked at compile time, so a table of another length stops the build rather than failing at
    // run time.
    static_assert(sizeof kExpected / sizeof kExpected[0] == CardTypeCount);
    for (int i = 0; i < CardTypeCount; ++i) {
        // Reports the row as a 1-based number in any failure message.
        SCOPED_TRACE(i + 1);
        const CardType& row = CardTypeTable[i];
        EXPECT_EQ(row.ports, kExpected[i].ports);
        EXPECT_EQ(row.deviceId, kExpected[i].deviceId);
        EXPECT_EQ(row.secondAsic, kExpected[i].secondAsic);
        EXPECT_STREQ(row.name, kExpected[i].name);
        EXPECT_EQ(row.connector, kExpected[i].connector);
        EXPECT_EQ(row.modes, kExpected[i].modes);
        // testType is 0 and isCard is 1 in every row, so these fields are not listed in Row.
        EXPECT_EQ(row.testType, 0);
        EXPECT_EQ(row.isCard, 1);
    }
}

TEST(CardTypeTable, DeviceIdsAreUnique) {
    std::set<int> ids;
    // set::insert reports false for an id already present, which flags the duplicated id.
    for (const CardType& row : CardTypeTable) EXPECT_TRUE(ids.insert(row.deviceId).second) << row.deviceId;
}

TEST(CardTypeName, NamesTheRowOfTheDeviceIdOrNothing) {
    for (const Row& row : kExpected) EXPECT_STREQ(CardTypeName(row.deviceId), row.name);
    // Gaps next to used ids (0x47, 0x69, 0x71, 0x73), plus -1 and 0x140. 0x140 is 0x40 plus 0x100,
    // so the lookup must not match on the low byte alone.
    for (int unknown : {0, 0x47, 0x69, 0x71, 0x73, -1, 0x140}) {
        EXPECT_EQ(CardTypeName(unknown), nullptr) << unknown;
        EXPECT_EQ(CardTypeFor(unknown), nullptr) << unknown;
    }
    // The lookup returns a pointer into the table itself, not a copy.
    EXPECT_EQ(CardTypeFor(0x72), &CardTypeTable[16]);
}

}  // namespace
