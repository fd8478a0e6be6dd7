/*
 * Defines the program's shared card state and two helpers. CardPositionOf finds a controller
 * record by its address. ClearProgramState zeroes the card arrays, counters, stop flag and failure
 * log at the start of a run.
 */
#include "diag_state.h"

#include <cstring>

int DeviceFd = -1;
Controller InstalledCards[kMaxCards];
CardType InstalledCardTypes[kMaxCards];
int CardCount = 0;
int CurrentCard = 0;
std::atomic<int> StopRequested{0};
pthread_mutex_t StressLock = PTHREAD_MUTEX_INITIALIZER;

int CardPositionOf(const Controller* controller) {
    // Addresses are compared, not contents, so a copied Controller record gives -1.
    for (int i = 0; i < kMaxCards; ++i)
        if (controller == &InstalledCards[i]) return i;
    return -1;
}

void ClearProgramState() {
    memset(InstalledCards, 0, sizeof InstalledCards);
    memset(InstalledCardTypes, 0, sizeof InstalledCardTypes);
    CardCount = 0;
    CurrentCard = 0;
    StopRequested = 0;
    ClearFailureLog();
}
