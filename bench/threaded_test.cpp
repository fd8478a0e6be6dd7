#include "threaded_test.h"

#include <cstdio>

#include "board.h"
#include "console.h"
#include "helper_threads.h"

namespace {

constexpr int kCardThreadGapMs = 20;
constexpr int kHelperThreadGapMs = 10;

// Starts a helper thread and prints whether it runs. True when it does.
bool StartHelper(pthread_t* thread, void* (*body)(void*), const char* failedLine, const char* startedLine) {
    bool started = pthread_create(thread, nullptr, body, nullptr) == 0;
    printf("%s\n", started ? startedLine : failedLine);
    SleepMs(kHelperThreadGapMs);
    return started;
}

// Ends a helper thread and waits until it is gone. The helpers accept the
// cancellation only in their pauses, so neither is left holding StatsLock or
// halfway through a line. One that already ended by itself (S) is only reaped.
void EndHelper(pthread_t thread, bool* started) {
    if (!*started) return;
    pthread_cancel(thread);
    pthread_join(thread, nullptr);
    *started = false;
}

// Waits for a helper thread that ends by itself.
void AwaitHelper(pthread_t thread, bool* started) {
    if (!*started) return;
    pthread_join(thread, nullptr);
    *started = false;
}

}  // namespace

void StartThreadedTest(int test, ThreadedTestRun* run) {
    for (int i = 0; i < CardCount; ++i) {
        run->args[i] = BenchThreadArg{DeviceFd, i, 0, CardStatsTable[i].currentCardType, &Controllers[i], test, nullptr};
        run->started[i] = pthread_create(&run->cards[i], nullptr, CardTestThread, &run->args[i]) == 0;
        if (!run->started[i]) printf("ERROR: Unable to create thread %d for %s\n", i, run->args[i].cardType->name);
        SleepMs(kCardThreadGapMs);
    }
    SetRawKeyboard();
    run->keysStarted = StartHelper(&run->keys, KeyMonitorThread, "ERROR: Unable to create DTR/RTS polling thread!",
                                   " Created DTR/RTS/Quit key monitor thread");
    run->statsStarted = StatisticsEnabled && StartHelper(&run->stats, StatisticsThread,
                                                         "ERROR: Unable to create statistics polling thread!",
                                                         " Created statistics polling thread");
}

void EndThreadedTest(ThreadedTestRun* run) {
    for (int i = 0; i < CardCount; ++i)
        if (run->started[i]) pthread_join(run->cards[i], nullptr);
    EndHelper(run->keys, &run->keysStarted);
    // After S the statistics thread draws once more, prints its halt line and
    // ends by itself within one of its pauses: wait for that rather than cut it
    // off. A test that ended by its length leaves it running: end it.
    if (StopIsRequested()) {
        AwaitHelper(run->stats, &run->statsStarted);
    } else {
        EndHelper(run->stats, &run->statsStarted);
    }
    RestoreKeyboard();
}
