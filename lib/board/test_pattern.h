// The data patterns of the loopback tests: a list of rows, each making a
// number of 512-byte blocks by one pattern kind.
#pragma once

#include <cstdint>

enum PatternKind : int32_t {
    PatternEnd = 0,          // ends a list
    PatternConstant = 1,     // the low byte of `value`
    PatternTwoByte = 2,      // low byte of `value` at even i + b, second byte at odd
    PatternCounting = 3,     // (i + b) % 255: never 255
    PatternWalkingOne = 4,   // 1 << ((i + b) % 8)
    PatternWalkingZero = 5,  // the complement of the walking one
    PatternRandom = 6,       // rand(), seeded with `value` when the row begins
};

struct TestPattern {
    int32_t kind;
    int32_t value;   // constant, two-byte value or random seed, by kind
    int32_t blocks;  // 512-byte blocks the row sends
};

inline constexpr int kPatternBlockBytes = 512;

// The library's full list: 96 blocks in ten rows and the end row.
inline constexpr TestPattern FullPatternList[] = {
    {PatternConstant, 0x00, 1},    {PatternConstant, 0xFF, 1},    {PatternConstant, 0xAA, 1},
    {PatternConstant, 0x55, 1},    {PatternTwoByte, 0x55AA, 2},   {PatternTwoByte, 0xFF00, 2},
    {PatternWalkingOne, 0, 8},     {PatternWalkingZero, 0, 8},    {PatternCounting, 0, 8},
    {PatternRandom, 0, 64},        {PatternEnd, 0, 0},
};

// Starts a row: seeds the C library's generator with the row's value when the
// row is random; other kinds touch nothing.
void BeginPatternRow(const TestPattern* row);

// Fills the 512 bytes of block b (0-based within the row) by the row's kind.
// A random row draws the next 512 numbers of the generator.
void FillPatternBlock(const TestPattern* row, int block, uint8_t* buffer);
