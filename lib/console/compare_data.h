// Byte-block compare of the loopback tests (tidebench, tidediag).
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_COMPARE_DATA)
// Compares the first length bytes of a and b. Returns 0 when they are equal
// (also for a length of 0 or less), else the position of the first differing
// byte, except that a difference at position 0 gives -1 so that 0 always
// means "equal". Touches no shared state.
int CompareData(const void* a, const void* b, int length);
#endif
