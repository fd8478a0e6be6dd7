// Whole-line input from standard input (tidebench, tideprod).
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_READ_LINE)
// Size of the one line buffer that every caller shares: at most 1023
// characters and the terminating NUL.
inline constexpr int kLineBufferSize = 1024;

// Reads one line from standard input and returns the shared line buffer with
// the newline removed. A longer line returns its first 1023 characters; the
// rest of it, newline included, is read and dropped. End of input (or a read
// error) before any character ends the program with exit(0), so the exit
// handlers run. The text stays valid only until the next call. Main thread
// only.
char* ReadLine();
#endif
