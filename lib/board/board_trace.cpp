/*
 * Defines tidebench's own trace switch; the other builds alias DebugMode instead.
 */
#include "board_trace.h"

#if defined(TIDE_PROFILE_BENCH)
int DebugTrace = 0;
#endif
