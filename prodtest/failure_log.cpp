#include "failure_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

FailureLog Failures = {{}, 0, PTHREAD_MUTEX_INITIALIZER};

void LogFailure(int code, int card, int port, const char* test, const char* format, ...) {
    // Only the reservation needs the lock: a reserved slot belongs to its
    // caller, and nobody reads the log until every test thread has ended.
    int slot = -1;
    pthread_mutex_lock(&Failures.lock);
    if (Failures.count < kFailureLogSlots) slot = Failures.count++;
    pthread_mutex_unlock(&Failures.lock);
    if (slot < 0) return;  // log full: dropped without a message

    FailureRecord* record = &Failures.records[slot];
    record->card = card;
    va_list args;
    va_start(args, format);
    vsnprintf(record->message, sizeof record->message, format, args);
    va_end(args);
    record->port = port;
    record->code = code;
    snprintf(record->test, sizeof record->test, "%s", test ? test : "");
}

void ClearFailureLog() {
    memset(Failures.records, 0, sizeof Failures.records);
    Failures.count = 0;
}

int CompareFailureEntries(const FailureRecord* a, const FailureRecord* b) {
    if (a->card != b->card) return a->card < b->card ? -1 : 1;
    if (a->port != b->port) return a->port < b->port ? -1 : 1;
    return 0;
}
