// The failure log of tidediag: every failure of the run, from start to quit.
// Start-up clears it; nothing else does, so every summary lists the whole run.
#pragma once

#include <cstdint>

inline constexpr int kFailureLogSlots = 5120;
inline constexpr int kFailureTestChars = 11;     // longest test name kept
inline constexpr int kFailureMessageChars = 79;  // longest message kept

// Test names of the records.
inline constexpr const char* kTestPortIo = "PORT I/O";
inline constexpr const char* kTestModemCtrl = "MODEM CTRL";
inline constexpr const char* kTestInterrupt = "INTERRUPT";
inline constexpr const char* kTestStress = "STRESS";

struct FailureRecord {
    int32_t code;       // -1 in every record written; 0 marks an empty slot
    int32_t card;       // the failing card's Controller index + 1 (not its list position)
    int32_t port;       // port + 1 (1-32)
    char test[12];      // one of the kTest* names
    char message[80];
};

struct FailureLog {
    FailureRecord records[kFailureLogSlots];  // filled in slot order from slot 0
    int count;                                // next free slot, 0..kFailureLogSlots
};

// The program's one failure log.
extern FailureLog Failures;

// Appends one record in the next free slot: the test name cut at 11
// characters, the message formatted and cut at 79. With every slot in use the
// record is dropped silently. Takes no lock: the stress test's port threads
// call it only while holding StressLock, every other caller runs while no test
// thread does.
void LogFailure(int code, int card, int port, const char* testName, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Empties the log: every slot zeroed, count 0 (start-up; no thread running).
void ClearFailureLog();
