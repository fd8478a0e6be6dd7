/*
 * Generates loopback test data. BeginPatternRow seeds rand for random rows, then FillPatternBlock
 * computes each byte from the row kind and a position shifted by the block number.
 */
#include "test_pattern.h"

#include <cstdlib>

void BeginPatternRow(const TestPattern* row) {
    if (row->kind == PatternRandom) srand(static_cast<unsigned>(row->value));
}

void FillPatternBlock(const TestPattern* row, int block, uint8_t* buffer) {
    for (int i = 0; i < kPatternBlockBytes; ++i) {
        // Adding the block number makes each block start one step later: block 3 of a walking-one
        // row begins with 1 << 3 = 0x08.
        int n = i + block;
        uint8_t byte = 0;
        switch (row->kind) {
            case PatternConstant:
                byte = static_cast<uint8_t>(row->value);
                break;
            case PatternTwoByte:
                byte = static_cast<uint8_t>(n % 2 == 0 ? row->value : row->value >> 8);
                break;
            case PatternCounting:
                byte = static_cast<uint8_t>(n % 255);
                break;
            case PatternWalkingOne:
                byte = static_cast<uint8_t>(1u << (n % 8));
                break;
            case PatternWalkingZero:
                byte = static_cast<uint8_t>(~(1u << (n % 8)));
                break;
            case PatternRandom:
                byte = static_cast<uint8_t>(rand());
                break;
            // PatternEnd and unknown kinds leave the block all zeros.
            default:
                break;
        }
        buffer[i] = byte;
    }
}
