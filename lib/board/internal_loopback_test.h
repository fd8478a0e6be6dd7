// Every port of a board through the ASIC's own loopback.
#pragma once

#include "driver_requests.h"

#if defined(TIDE_PROFILE_DIAG)
// Runs the loopback data test on every port (16, or 32 with a second ASIC) at
// 921600 baud in internal loopback, one "ASIC a port j" line each, and leaves
// every port at 19200 baud, loopback off, interface mode 0. Returns 0 when
// every port passed, else 1.
int InternalLoopbackTest(int fd, Controller* controller);
#endif
