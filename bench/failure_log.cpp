/*
 * Appends formatted failure messages to the fixed log under StatsLock, optionally echoing the
 * first one to the screen, and empties the log between cycles.
 */
#include "failure_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bench_state.h"

FailureLogRecord FailureLog;

void LogFailure(const char* format, ...) {
    StatsLockGuard lock;
    va_list args;
    // A count outside 0 to 4095 stores nothing, so messages after the 4096th are lost.
    if (FailureLog.count >= 0 && FailureLog.count < kFailureLogCapacity) {
        char* slot = FailureLog.slots[FailureLog.count++];
        va_start(args, format);
        vsnprintf(slot, kFailureMessageSize, format, args);
        va_end(args);
    }
    if (DebugMode && !MessageShown.load()) {
        MessageShown.store(1);
        // The arguments are restarted because vsnprintf has used up the first va_list pass.
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
        fflush(stdout);  // no newline of its own: show it before the pauses that follow
    }
}

void ClearFailureLog() {
    StatsLockGuard lock;
    memset(FailureLog.slots, 0, sizeof FailureLog.slots);
    FailureLog.count = 0;
}
