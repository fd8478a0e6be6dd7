// The failure log: one record per failure seen during a test cycle, listed
// sorted by card and port in the test summary. Any thread may log.
#pragma once

#include <pthread.h>

#include <cstdint>

inline constexpr int kFailureLogSlots = 20480;
inline constexpr int kFailureTestChars = 11;     // longest test name kept
inline constexpr int kFailureMessageChars = 79;  // longest message kept

struct FailureRecord {
    int32_t code;       // -1 in every record written; 0 marks an empty slot
    int32_t card;       // card number as shown: the controller's physical_slot + 1
    int32_t port;       // port + 1 (1-32); 0 for an entry about the whole card
    char test[12];      // "PORT I/O", "MODEM CTRL", "INTERRUPT", "EPROM"
    char message[80];
};

struct FailureLog {
    FailureRecord records[kFailureLogSlots];
    int count;              // slots in use, 0..kFailureLogSlots; guarded by lock
    pthread_mutex_t lock;   // the failure lock: guards count only
};

// The program's one failure log.
extern FailureLog Failures;

// Appends one record: reserves the next slot under the failure lock, then fills
// it outside the lock. With every slot in use the failure is dropped silently.
// The message is cut at 79 characters, the test name at 11.
void LogFailure(int code, int card, int port, const char* test, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Empties the log: count 0 and every slot zeroed. Call only while no thread logs.
void ClearFailureLog();

// Sort order of failure records: by card, then by port; -1, 0 or 1.
int CompareFailureEntries(const FailureRecord* a, const FailureRecord* b);
