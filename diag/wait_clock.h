// The clock of the FIFO waits of the port I/O test and the stress test: whole
// seconds of the time of day, microseconds ignored.
#pragma once

#include <sys/time.h>

// A wait times out at the first poll at which the whole-second difference
// between its current and its start reading is greater than this.
inline constexpr long kWaitLimitSeconds = 14;

struct WaitClock {
    struct timeval start;
    struct timeval now;
};

// Takes the start reading; the current reading starts equal to it.
void StartWaitClock(WaitClock* clock);
// Takes the current reading again.
void ReadWaitClock(WaitClock* clock);
// True once the whole-second difference of the two readings exceeds the limit.
bool WaitClockExpired(const WaitClock& clock);
