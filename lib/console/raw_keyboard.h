// Raw key polling on standard input and its restoration (tidebench, tidediag).
#pragma once

#include <atomic>

#include "console_settings.h"

#if defined(TIDE_CONSOLE_RAW_KEYBOARD)
// 1 from the moment SetRawKeyboard has applied the raw settings (whatever the
// result), 0 after RestoreKeyboard. The exit handlers test it for non-zero;
// atomic because an exit handler may run on any thread (OnSignal).
extern std::atomic<int> RawKeyboardActive;

// Saves the terminal settings of descriptor 0, then applies them with
// canonical input, echo, newline echo and extended processing off and a zero
// minimum count and timeout, so a one-byte read returns at once. The interrupt
// character stays active. When the settings cannot be read, prints the
// program's error text and a newline and still applies them. Returns the
// result of applying them (0 or -1).
int SetRawKeyboard();

// Applies the saved settings to descriptor 0 at once and clears
// RawKeyboardActive. Does not look at the flag itself. Before the first
// SetRawKeyboard there are no saved settings, and the terminal is left alone.
void RestoreKeyboard();
#endif
