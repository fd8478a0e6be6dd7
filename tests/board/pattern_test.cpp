// The pattern kinds and the full pattern list, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "test_pattern.h"

namespace {

// Every byte the full list makes, row after row, block after block.
std::vector<uint8_t> MakeStream(const TestPattern* list) {
    std::vector<uint8_t> stream;
    uint8_t block[kPatternBlockBytes];
    // The list ends at the first row of kind PatternEnd, so that row contributes no bytes.
    for (const TestPattern* row = list; row->kind != PatternEnd; ++row) {
        // BeginPatternRow runs once before a row's blocks. For a random row it seeds the generator
        // (see RandomRowIsSeededOnceWhenItBegins).
        BeginPatternRow(row);
        for (int b = 0; b < row->blocks; ++b) {
            FillPatternBlock(row, b, block);
            stream.insert(stream.end(), block, block + kPatternBlockBytes);
        }
    }
    return stream;
}

// The same stream written out row by row as the board's test data is defined.
std::vector<uint8_t> ExpectedFullStream() {
    // Blocks are 512 bytes here. FullListByteForByte checks that the real stream is 96 * 512 bytes
    // long, so the two must agree.
    std::vector<uint8_t> s;
    auto blocks = [&](int count, auto byteOf) {
        for (int b = 0; b < count; ++b)
            for (int i = 0; i < 512; ++i) s.push_back(static_cast<uint8_t>(byteOf(i, b)));
    };
    blocks(1, [](int, int) { return 0x00; });
    blocks(1, [](int, int) { return 0xFF; });
    blocks(1, [](int, int) { return 0xAA; });
    blocks(1, [](int, int) { return 0x55; });
    // Byte i of block b is the low byte 0xAA when i + b is even, and the high byte 0x55 when it is
    // odd. The second block therefore starts with 0x55.
    blocks(2, [](int i, int b) { return ((i + b) & 1) ? 0x55 : 0xAA; });
    blocks(2, [](int i, int b) { return ((i + b) & 1) ? 0xFF : 0x00; });
    const uint8_t walk[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    // Block b starts b steps into the walk, so block 7 starts at 0x80 and wraps to 0x01 on its
    // next byte.
    blocks(8, [&](int i, int b) { return walk[(i + b) & 7]; });
    blocks(8, [&](int i, int b) { return 0xFF ^ walk[(i + b) & 7]; });
    // Counting is taken mod 255, so no byte is ever 255.
    blocks(8, [](int i, int b) { return (i + b) % 255; });
    // The random row's value is 0, and a random row seeds with its value, so srand(0) gives the
    // same sequence.
    srand(0);
    blocks(64, [](int, int) { return rand() & 0xFF; });
    return s;
}

TEST(PatternListTest, FullListRows) {
    struct Row {
        int kind, value, blocks;
    };
    const Row expected[] = {{1, 0x00, 1}, {1, 0xFF, 1},   {1, 0xAA, 1},   {1, 0x55, 1},
                            {2, 0x55AA, 2}, {2, 0xFF00, 2}, {4, 0, 8},      {5, 0, 8},
                            {3, 0, 8},    {6, 0, 64},     {0, 0, 0}};
    // The trailing {0, 0, 0} row is the end marker, and it is counted in both sizes.
    ASSERT_EQ(std::size(FullPatternList), std::size(expected));
    int total = 0;
    for (size_t r = 0; r < std::size(expected); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(FullPatternList[r].kind, expected[r].kind);
        EXPECT_EQ(FullPatternList[r].value, expected[r].value);
        EXPECT_EQ(FullPatternList[r].blocks, expected[r].blocks);
        total += FullPatternList[r].blocks;
    }
    // 4 single blocks + 2 * 2 + 3 * 8 + 64 = 96 blocks.
    EXPECT_EQ(total, 96);
}

TEST(PatternListTest, FullListByteForByte) {
    std::vector<uint8_t> actual = MakeStream(FullPatternList);
    std::vector<uint8_t> expected = ExpectedFullStream();
    ASSERT_EQ(actual.size(), 96u * 512u);
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "block " << i / 512 << " byte " << i % 512;
}

TEST(PatternKindTest, FirstBytesOfEachKind) {
    struct Case {
        TestPattern row;
        int block;
        std::vector<uint8_t> start;
    };
    // A constant row uses only the value's low byte (0x1234 gives 0x34). A two-byte row's odd
    // block starts with the high byte. Walking and counting rows start block b b steps in.
    const Case cases[] = {
        {{PatternConstant, 0x1234, 1}, 0, {0x34, 0x34, 0x34}},
        {{PatternTwoByte, 0x55AA, 2}, 0, {0xAA, 0x55, 0xAA, 0x55}},
        {{PatternTwoByte, 0x55AA, 2}, 1, {0x55, 0xAA, 0x55, 0xAA}},
        {{PatternTwoByte, 0xFF00, 2}, 0, {0x00, 0xFF, 0x00, 0xFF}},
        {{PatternTwoByte, 0xFF00, 2}, 1, {0xFF, 0x00, 0xFF, 0x00}},
        {{PatternCounting, 0, 8}, 0, {0, 1, 2, 3}},
        {{PatternCounting, 0, 8}, 1, {1, 2, 3, 4}},
        {{PatternWalkingOne, 0, 8}, 0, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01}},
        {{PatternWalkingOne, 0, 8}, 3, {0x08, 0x10}},
        {{PatternWalkingOne, 0, 8}, 7, {0x80, 0x01}},
        {{PatternWalkingZero, 0, 8}, 0, {0xFE, 0xFD, 0xFB, 0xF7}},
        {{PatternWalkingZero, 0, 8}, 7, {0x7F, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.row.kind << " value " << c.row.value
                                        << " block " << c.block);
        uint8_t block[kPatternBlockBytes];
        FillPatternBlock(&c.row, c.block, block);
        for (size_t i = 0; i < c.start.size(); ++i) EXPECT_EQ(block[i], c.start[i]) << "byte " << i;
    }
}

// A byte is (i + b) % 255, and i + b is at most 511 + 7 = 518, so 255 never appears. In block 0,
// byte 255 wraps to 0 and byte 510 wraps to 0 again.
TEST(PatternKindTest, CountingWrapsAt255AndNeverHoldsIt) {
    const TestPattern row{PatternCounting, 0, 8};
    uint8_t block[kPatternBlockBytes];
    for (int b = 0; b < 8; ++b) {
        FillPatternBlock(&row, b, block);
        for (int i = 0; i < kPatternBlockBytes; ++i) ASSERT_NE(block[i], 255) << b << " " << i;
    }
    FillPatternBlock(&row, 0, block);
    EXPECT_EQ(block[254], 254);
    EXPECT_EQ(block[255], 0);
    EXPECT_EQ(block[256], 1);
    EXPECT_EQ(block[510], 0);  // 510 = 2 * 255
}

// srand(99) stands for any earlier use of the generator. The blocks match consecutive rand()
// values after srand(7), so the row's value is the seed, BeginPatternRow applies it, and the block
// fills do not reseed.
TEST(PatternKindTest, RandomRowIsSeededOnceWhenItBegins) {
    const TestPattern row{PatternRandom, 7, 3};
    srand(99);  // whatever ran before
    BeginPatternRow(&row);
    uint8_t blocks[3][kPatternBlockBytes];
    for (int b = 0; b < 3; ++b) FillPatternBlock(&row, b, blocks[b]);

    srand(7);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < kPatternBlockBytes; ++i)
            ASSERT_EQ(blocks[b][i], static_cast<uint8_t>(rand())) << b << " " << i;
    // Later blocks continue the sequence instead of repeating it.
    EXPECT_NE(memcmp(blocks[0], blocks[1], kPatternBlockBytes), 0);
}

// A counting row's begin and fill leave the generator where srand(3) put it, so the next rand()
// repeats the first value.
TEST(PatternKindTest, OtherRowsDoNotTouchTheGenerator) {
    const TestPattern counting{PatternCounting, 5, 1};
    srand(3);
    int first = rand();
    srand(3);
    BeginPatternRow(&counting);
    uint8_t block[kPatternBlockBytes];
    FillPatternBlock(&counting, 0, block);
    EXPECT_EQ(rand(), first);
}

}  // namespace
