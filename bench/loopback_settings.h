// The single-port loopback's questions: which ports, interface mode or
// internal loopback, baud rate, pattern (with its seed or the operator's
// bytes), block size, number of blocks and whether the FIFOs are emptied
// before each block.
#pragma once

#include <cstdint>

#include "driver_requests.h"
#include "hex_byte_prompt.h"

// Shown at the top of every question screen.
inline constexpr const char* kLoopbackTitle = "\n Single Port Loopback\n\n\n";

inline constexpr int kLoopbackBlockMax = 512;
inline constexpr int kLoopbackModeInternal = 3;  // mode answer: internal loopback
inline constexpr int kLoopbackPatternRandom = 0;
inline constexpr int kLoopbackPatternUser = 6;

struct LoopbackSettings {
    int firstPort;      // 0-based
    int lastPort;       // 0-based
    int modeAnswer;     // 0 RS232, 1 RS422, 2 RS485, 3 internal loopback
    int baudRate;
    int patternAnswer;  // 0-6
    int seed;           // the pseudo-random pattern's seed, else 0
    uint8_t userBytes[kMaxHexBytes];
    int userByteCount;  // 1-16 for the user pattern, else 0
    int blockSize;      // 1-512
    int blockCount;     // 0 = no limit
    int resetFifos;     // 1: both FIFOs are emptied before every block
};

// Asks every question, each on a cleared screen, for a card of `portCount`
// ports. The baud rate is set on every chosen port as it is asked, and asked
// again until every port takes it. The pseudo-random generator is seeded as
// soon as the seed is given.
void AskLoopbackSettings(int fd, Controller* controller, int portCount, LoopbackSettings* settings);

// The interface mode code of a mode answer 0-2: 1 (RS232), 2 (RS422), 5 (RS485).
int LoopbackInterfaceMode(int modeAnswer);

// Fills the first blockSize bytes of `block` with the pattern's bytes of block
// number `blockNumber` (0-based; it restarts at 0 for every port). The
// pseudo-random pattern takes the generator's next values.
void FillLoopbackBlock(const LoopbackSettings& settings, int blockNumber, uint8_t* block);
