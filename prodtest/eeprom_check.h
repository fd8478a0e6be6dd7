// The EEPROM stage of a test cycle of board types: every card under test whose
// EEPROM is not yet programmed gets the image of the card type entered for it,
// read back and verified.
#pragma once

#include <cstdint>

// Bytes read when looking for the programmed mark, and the size of each buffer.
inline constexpr int kEepromCheckBytes = 128;

// Looks at the EEPROM of every card position under test (stopping at the first
// interface type), programs those without the mark and sets EepromProgrammed /
// EepromError. Runs on the main thread while no card thread exists.
void CheckEpromData();

// Where the read-back first differs from what was written, compared as
// zero-terminated byte strings starting at each position j = 0 .. length-1 in
// turn: the first j at which the two strings differ, or -1 when none does.
// Both buffers hold `size` bytes; no string is read past them.
int EepromComparePosition(const uint8_t* readBack, const uint8_t* written, int length, int size);
