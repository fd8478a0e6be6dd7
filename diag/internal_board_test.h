// The internal board test: the ASIC memory test and the internal loopback
// test of every port, neither of which needs a plug.
#pragma once

#include "diag_state.h"

// Runs the internal memory test and, only when it passed, the internal
// loopback test; prints "PASS" or "FAIL" and waits for ENTER. Logs nothing.
// Returns 100 (the product menu).
int InternalBoardTest(Controller* controller);
