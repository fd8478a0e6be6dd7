// tideprod's block loopback data test of one port: pattern blocks out through
// the port and back, every failure logged as one "PORT I/O" record.
#pragma once

#include "driver_requests.h"
#include "test_pattern.h"

// Pattern list selectors of portLoopbackDataTest.
inline constexpr int kShortPatternList = 0;  // one random row, seed 0, 8 blocks
inline constexpr int kFullPatternList = 1;   // the ten rows of the full list, 96 blocks

// The two lists the port threads use.
extern const TestPattern ProdFullPatternList[];
extern const TestPattern ProdShortPatternList[];

// Seconds a block may take to come back at `baud`: ten bit times per byte
// plus 0.1 s.
double BlockTimeLimit(unsigned baud);

// Sends the selected list through `port` (whose interface mode, baud rate and
// loopback the caller has set) block by block and checks every block that comes
// back, then 8 priority bytes. Returns 0 on pass; on the first failure logs one
// record for card physical_slot + 1, port + 1, test "PORT I/O", and returns -1.
// A time-out also prints its "max=..." line. In debug mode, once the abort flag
// is set, it ends the calling thread while it waits for a block and before the
// priority bytes: call it only from a port thread.
int portLoopbackDataTest(int fd, Controller* controller, int port, unsigned baud, int listSelector,
                         const char* modeName);
