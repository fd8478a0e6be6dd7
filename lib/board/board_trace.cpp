#include "board_trace.h"

int DebugTrace = 0;
