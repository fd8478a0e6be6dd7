/*
 * Defines the shared tables, flags and the single lock declared in bench_state.h, plus the lookups
 * over the card records.
 */
#include "bench_state.h"

#include <cstdio>

Controller Controllers[kMaxCards];
int CardCount = 0;
CardStats CardStatsTable[kMaxCards];
TestTotalsRecord TestTotals;

int DeviceFd = -1;
int TestDuration = 0;
int InterfaceMode = IntfMode::RS232;
int AsicLoopbackTest = 0;
int RebootNeeded = 0;
int EepromError = 0;
std::atomic<int> StatisticsEnabled{0};
std::atomic<int> MessageShown{0};
std::atomic<int> StopRequested{0};

const char* const TestNames[kTestCount] = {
    "IO", "ASIC", "SHOW EEPROM", "CLEAR EEPROM", "WRITE EEPROM", "INTERRUPTS", "SINGLE PORT LOOPBACK",
    "ASIC MEMORY",
};

pthread_mutex_t StatsLock = PTHREAD_MUTEX_INITIALIZER;

int FindCardStats(const Controller* controller) {
    if (controller == nullptr) return -1;
    // Also capped at kMaxCards, so a CardCount above 16 cannot run past the table.
    const int cards = CardCount < kMaxCards ? CardCount : kMaxCards;
    for (int i = 0; i < cards; ++i) {
        const Controller* own = CardStatsTable[i].controller;
        // Records with a null controller are passed over. Matching is by devID and index, not by
        // address.
        if (own != nullptr && own->devID == controller->devID && own->index == controller->index) return i;
    }
    return -1;
}

void MarkCardFailed(CardStats* card, const char* text) {
    if (card == nullptr) return;
    card->failed = -1;
    // A null text stores an empty string. Passing text through "%s" keeps any % in it from being
    // read as a format.
    snprintf(card->failureText, sizeof card->failureText, "%s", text ? text : "");
}

bool StopIsRequested() {
    StatsLockGuard lock;
    return StopRequested.load() != 0;
}
