/*
 * Prints a pass or fail line for each card, up to kMaxCards, then each non-empty message of the
 * failure log, read under StatsLock.
 */
#include "test_results.h"

#include <cstdio>

#include "bench_state.h"

void ShowTestResults() {
    const int cards = CardCount < kMaxCards ? CardCount : kMaxCards;
    for (int i = 0; i < cards; ++i) {
        const CardStats& card = CardStatsTable[i];
        if (card.failed != 0) {
            printf("\n %i - ***FAILED*** %s", i, card.failureText);
        } else {
            printf("\n %i - passed", i);
        }
    }
    printf("\n\n");
    StatsLockGuard lock;
    // The bound checks both count and capacity, so a count above the log's size cannot run past
    // its slots.
    for (int slot = 0; slot < FailureLog.count && slot < kFailureLogCapacity; ++slot) {
        if (FailureLog.slots[slot][0] != '\0') printf(" %s\n", FailureLog.slots[slot]);
    }
}
