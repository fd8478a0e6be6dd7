// The stress test's stop key.
#pragma once

// Reads at most one byte from standard input with one unbuffered read, and
// only when a byte (or the end of input) is waiting, so that it never blocks,
// whatever mode the terminal is in and whatever standard input is. "S" or "s"
// sets StopRequested to 1; any other byte is consumed and dropped. Takes no
// lock: every caller holds StressLock around it.
void CheckStopKey();
