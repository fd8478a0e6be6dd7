// The bench test's prompt for the operator's own pattern bytes (the ASIC
// memory test and the single-port loopback ask it the same way).
#pragma once

#include <cstdint>

inline constexpr int kMaxHexBytes = 16;

// On a cleared screen prints "%s Enter up to 16 hex byte values separated by
// spaces\n  > " with the screen's title and reads a line; the line's first
// sixteen "%hhx" conversions give the bytes in order, up to the first that
// fails. A line that converts none shows the prompt again. Stores the bytes in
// bytes[0 .. n-1] and returns n (1 to 16).
int AskHexBytes(const char* title, uint8_t* bytes);
