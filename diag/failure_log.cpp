/*
 * Keeps the failure records in slot order. LogFailure fills the next free slot and snprintf cuts
 * the test name and message to their fields. ClearFailureLog zeroes every slot and the count.
 */
#include "failure_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

FailureLog Failures;

void LogFailure(int code, int card, int port, const char* testName, const char* format, ...) {
    // A count outside 0..kFailureLogSlots-1 drops the record instead of writing out of range.
    if (Failures.count < 0 || Failures.count >= kFailureLogSlots) return;
    FailureRecord* record = &Failures.records[Failures.count++];
    record->code = code;
    record->card = card;
    record->port = port;
    snprintf(record->test, sizeof record->test, "%s", testName ? testName : "");
    va_list args;
    va_start(args, format);
    vsnprintf(record->message, sizeof record->message, format, args);
    va_end(args);
}

void ClearFailureLog() { memset(&Failures, 0, sizeof Failures); }
