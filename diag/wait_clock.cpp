/*
 * Keeps start and latest time-of-day readings per wait. Comparing only seconds makes each timeout
 * vary by under a second.
 */
#include "wait_clock.h"

void StartWaitClock(WaitClock* clock) {
    gettimeofday(&clock->start, nullptr);
    clock->now = clock->start;
}

void ReadWaitClock(WaitClock* clock) { gettimeofday(&clock->now, nullptr); }

bool WaitClockExpired(const WaitClock& clock) {
    return static_cast<long>(clock.now.tv_sec - clock.start.tv_sec) > kWaitLimitSeconds;
}
