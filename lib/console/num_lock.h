// Num Lock on the Linux console (tidebench).
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_NUM_LOCK)
// Issues the keyboard-flags request KDSKBLED on standard input with the value
// 2 (Num Lock on, Caps Lock and Scroll Lock off). Returns the request's result;
// on a descriptor that is not a console the request just fails.
int SetNumLock();
#endif
