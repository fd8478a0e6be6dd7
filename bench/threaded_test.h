// The threaded tests IO, ASIC and SHOW EEPROM as the test menu runs them: one
// card thread per card, with the key monitor and (IO, ASIC) the statistics
// thread beside them.
#pragma once

#include <pthread.h>

#include "bench_state.h"
#include "card_threads.h"

// The threads of one threaded test and the card threads' argument records,
// which stay unchanged until their threads have been joined.
struct ThreadedTestRun {
    BenchThreadArg args[kMaxCards];
    pthread_t cards[kMaxCards];
    bool started[kMaxCards];
    pthread_t keys;
    pthread_t stats;
    bool keysStarted;
    bool statsStarted;
};

// Starts a card thread for each card, 20 ms apart, with the menu's test number
// (a thread that cannot be started prints its error line, and that card has
// none); switches standard input to raw key mode; starts the key monitor and,
// when StatisticsEnabled is set, the statistics thread, each announced by its
// line and followed by a 10 ms pause. The flags of the test (AsicLoopbackTest,
// StatisticsEnabled, InterfaceMode, TestDuration) are the caller's to set.
void StartThreadedTest(int test, ThreadedTestRun* run);

// Waits for every card thread that was started; then ends the key monitor and
// the statistics thread and waits for each of them as well, so that neither
// reads a key nor draws after the terminal is restored; then restores the
// terminal. After S the statistics thread is not cut off: its last drawing and
// its halt line come before the terminal is restored.
void EndThreadedTest(ThreadedTestRun* run);
