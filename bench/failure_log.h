// tidebench's failure log: formatted text lines, listed on the results screen
// after every test cycle. The modem toggle check is its only writer.
#pragma once

inline constexpr int kFailureLogCapacity = 4096;  // messages kept per test cycle
inline constexpr int kFailureMessageSize = 120;   // a slot: at most 119 characters and the NUL

struct FailureLogRecord {
    char slots[kFailureLogCapacity][kFailureMessageSize];  // filled in order; "" = empty slot
    int count;                                             // slots in use; under StatsLock
};

extern FailureLogRecord FailureLog;

// Under StatsLock: formats one message into the next free slot (cut at 119
// characters; a full log keeps nothing). In debug mode, when no message is on
// screen (MessageShown clear), also prints the message whole, exactly as
// formatted with nothing added, and sets MessageShown; also when the log is full.
void LogFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Empties the log: every slot and the count. Start of a test cycle, while no
// test thread runs.
void ClearFailureLog();
