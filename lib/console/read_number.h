// Number input with re-prompting (tidebench).
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_READ_NUMBER)
// Reads lines (ReadLine) until one holds a number from 0 to max inclusive and
// returns it. A line is converted like scanf's "%i": leading blanks skipped, a
// sign accepted, 0x/0X hexadecimal, a leading 0 octal, the rest of the line
// ignored. After each rejected line prints "Please enter a number 0-%d: ".
// The first prompt is the caller's.
int ReadNumber(int max);

// As ReadNumber, except that an empty line returns def at once (without a range
// check), and the re-prompt is "Please enter a number 0-%d [%d]: ".
int ReadNumberDefault(int max, int def);
#endif
