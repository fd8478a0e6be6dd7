// First differing byte of two blocks, for the loopback tests' compare.
#pragma once

// Position (from 0) of the first byte at which the two blocks differ, or -1
// when their first `length` bytes are equal (also for a length of 0 or less).
// A difference at the very first byte gives 0.
int FindMismatch(const unsigned char* a, const unsigned char* b, int length);
