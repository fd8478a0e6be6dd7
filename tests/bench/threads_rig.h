// What the test menu does around a threaded test, for the programs that run
// one without the menu (the end-to-end driver and the benchmark): configure
// every board the driver lists, start the card threads and the two helper
// threads, and end them.
#pragma once

#include <pthread.h>

#include "bench_state.h"

// Opens the device, enumerates and configures every card. False (with a line
// on standard output) when no board is found or one has no card type.
bool ConfigureAllCards();

struct ThreadedTestRun {
    pthread_t cards[kMaxCards];
    bool started[kMaxCards];
    pthread_t keys;
    pthread_t stats;
    bool keysStarted;
    bool statsStarted;
};

// Sets the flags of `test` (0 IO, 1 ASIC, 2 SHOW EEPROM), starts a card thread
// per card 20 ms apart, switches the keyboard to raw mode and starts the key
// monitor and, for IO and ASIC, the statistics thread.
void StartThreadedTest(int test, ThreadedTestRun* run);

// Joins the card threads, cancels and joins the helper threads and restores
// the keyboard.
void EndThreadedTest(ThreadedTestRun* run);
