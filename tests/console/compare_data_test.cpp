/*
 * Tests CompareData on two copies of one 256-byte pattern with chosen bytes changed. It returns
 * the lowest differing index within the length, and 0 when nothing differs or the length is zero
 * or negative. When index 0 differs it returns -1, since 0 already means equal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "compare_data.h"

namespace {

std::array<uint8_t, 256> Block() {
    std::array<uint8_t, 256> b{};
    // With i*7+3, byte 1 is 10 and byte 255 is 252.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

struct CompareCase {
    int differAt;  // position changed in the second block, -1 for none
    int length;
    int expected;
};

class CompareDataTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareDataTable, ReportsTheFirstDifference) {
    const CompareCase& c = GetParam();
    auto a = Block();
    auto b = Block();
    // Flipping the top bit makes that byte differ for certain.
    if (c.differAt >= 0) b[static_cast<size_t>(c.differAt)] ^= 0x80;
    EXPECT_EQ(CompareData(a.data(), b.data(), c.length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CompareDataTable,
    ::testing::Values(CompareCase{-1, 256, 0},     // equal
                      CompareCase{0, 256, -1},     // first byte: -1, never 0
                      CompareCase{1, 256, 1},
                      CompareCase{17, 256, 17},
                      CompareCase{255, 256, 255},  // last byte
                      CompareCase{17, 17, 0},      // difference just past the length
                      CompareCase{0, 0, 0},        // length 0
                      CompareCase{0, -5, 0}));     // negative length

TEST(CompareData, FindsTheFirstOfSeveralDifferences) {
    auto a = Block();
    auto b = Block();
    // The bytes are changed out of order: the answer is 17, the lowest index, not the first one
    // changed.
    b[40] = static_cast<uint8_t>(~b[40]);
    b[17] = static_cast<uint8_t>(~b[17]);
    b[200] = static_cast<uint8_t>(~b[200]);
    EXPECT_EQ(CompareData(a.data(), b.data(), 256), 17);
}

TEST(CompareData, ComparesBytesAsUnsigned) {
    // 0x80 and 0x00 differ whatever the sign of char.
    const uint8_t a[] = {1, 2, 0x80};
    const uint8_t b[] = {1, 2, 0x00};
    EXPECT_EQ(CompareData(a, b, 3), 2);
}

}  // namespace
