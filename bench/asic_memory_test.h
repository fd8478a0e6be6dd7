// The ASIC MEMORY test: patterns written straight into the first card's
// register windows and read back, or the driver's own module test.
#pragma once

#include <cstdint>

#include "driver_requests.h"

// The pattern answers of the test's menu.
enum AsicMemoryPattern {
    kMemAuto = 0,          // patterns 1 to 7 in turn, every pass
    kMem55AA = 1,
    kMem00FF = 2,
    kMemWalkingOnes = 3,
    kMemWalkingZeros = 4,
    kMemIncrementing = 5,
    kMemPseudoRandom = 6,  // the C library's generator, seeded only when chosen
    kMemModuleTest = 7,    // the driver's module built-in test, no bytes
    kMemUserBytes = 8,
};
inline constexpr int kMemLastPattern = kMemUserBytes;

// The bytes that `pattern` (1 to 6 or 8; not 7) writes into one window's port
// areas in pass `pass` (from 1): buffer[off] for off 0 to 2047. Pattern 6
// draws the next 2048 numbers of the generator; pattern 8 repeats
// userBytes[0 .. userCount-1] (userCount 1 to 16).
void FillAsicMemoryPattern(int pattern, long long pass, const uint8_t* userBytes, int userCount,
                           uint8_t* buffer);

// Asks the driver to run its module built-in test on the card: the request
// carries the card's second-ASIC flag. Returns the request's negative result
// when it failed, otherwise the failure count the driver reports (0 = passed),
// after printing the reported failures (at most the 100 the record holds).
int ModuleBuiltInTest(int fd, Controller* controller);

// The whole interactive test on the first card's windows (orbelPtr): the
// pattern, seed or user bytes, the number of passes, the "ucode" dump, then
// pass after pass until the last, or until the operator answers q after a
// failed step. A failed step sets the first card's failed flag.
void RunAsicMemoryTest(int fd, Controller* controller);

// The read-back of a window byte during the test: ReadRegByte. A test may
// point it elsewhere to stand in a faulty memory cell, which plain memory
// cannot hold.
extern uint8_t (*AsicMemoryReadByte)(const volatile void* address);
