// The driver-run memory test of each ASIC, with patterns from the library.
#pragma once

#include <cstdint>

#include "driver_requests.h"

inline constexpr int kMemTestPasses = 8;
inline constexpr int kMemTestPatterns = 8;

// Fills the 2048 bytes of memory pattern k (0..7) of pass p (0..7). Pattern 7
// draws the next 2048 numbers of the C library's generator.
void FillMemoryPattern(int pass, int pattern, uint8_t* buffer);

#if !defined(TIDE_PROFILE_BENCH)
// Tests every ASIC of the board with 8 passes of 8 patterns, the generator
// seeded with 0 before each ASIC. tidediag prints its progress and verdicts,
// paces the requests and stops the first ASIC's receive processors around each
// ASIC; tideprod runs silently and back to back. A failed request counts as a
// failure; one failing ASIC does not stop the next. Returns 0 when every ASIC
// passed, else 1.
int InternalMemoryTest(int fd, Controller* controller);
#endif
