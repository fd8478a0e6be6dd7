// The block loopback data test of one port.
#pragma once

#include "driver_requests.h"

#if defined(TIDE_PROFILE_DIAG)
// Sends the full pattern list through the port, which the caller has already
// looped back at `baud`, checks that every block comes back unchanged, then
// checks 8 priority bytes. Prints progress dots and the failure text; changes
// no port setting. Returns 0 on pass, -1 at the first failure.
int portLoopbackDataTest(int fd, Controller* controller, int port, unsigned int baud);

// The time a block may take to come back: ten bit times per byte plus 0.1 s.
double LoopbackBlockTimeLimit(unsigned int baud);
#endif
