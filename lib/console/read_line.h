// Whole-line input from standard input: the line reader every program's
// prompts share, and the one shared line buffer of tidebench and tideprod.
#pragma once

#include "console_settings.h"

// Reads one line from standard input into the caller's buffer of `size` bytes
// (at least 2): at most size - 1 characters and a NUL. The newline is
// removed; when the line is longer, the rest of it, newline included, is read
// and dropped, so it never reaches the next prompt. A line that holds a NUL
// byte reads as the text before it. End of input (or a read error) before any
// character ends the program with exit(0), so the exit handlers run. Returns
// the buffer. Main thread only.
char* ReadLineInto(char* buffer, int size);

#if defined(TIDE_CONSOLE_READ_LINE)
// Size of the one line buffer that every caller shares: at most 1023
// characters and the terminating NUL.
inline constexpr int kLineBufferSize = 1024;

// ReadLineInto the shared line buffer. The text stays valid only until the
// next call.
char* ReadLine();
#endif
