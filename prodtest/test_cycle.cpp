/*
 * Runs one test cycle over the card positions. It refuses a cycle that mixes board and interface
 * types. It then runs either the EEPROM stage (when any board type is entered) or the controller
 * ID check, starts one card thread per position, and polls ActiveCount until the test threads are
 * done. The interrupt test follows only in a board cycle that neither aborted nor wrote or failed
 * an EEPROM. The summary is skipped after an EEPROM write, since the program then reboots.
 */
#include "test_cycle.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "banner.h"
#include "card_task.h"
#include "eeprom_check.h"
#include "interrupt_test.h"
#include "prod_state.h"
#include "test_summary.h"

namespace {

constexpr unsigned kWarningPauseS = 5;
constexpr int kWaitLoopPauseUs = 1000 * 1000;
constexpr int kInterruptTestPauseUs = 100 * 1000;

// Clamps the position count to the array size so that no loop below indexes past Controllers or
// CardResults when CardsToTest exceeds kMaxCards.
int Positions() { return CardsToTest < kMaxCards ? CardsToTest : kMaxCards; }

void PrintEnteredTypes(int n) {
    for (int i = 0; i < n; ++i) {
        const CardType* type = CardResults[i].enteredType;
        printf("card %d:\n", i);
        printf(" card=%p\n", static_cast<const void*>(type));
        printf(" card.name='%s'\n", type ? type->name : "");
        printf(" controller=%p\n", static_cast<void*>(&Controllers[i]));
        printf(" card.deviceID=%02x\n", type ? type->deviceId : 0);
        printf(" card.ports=%d\n", type ? type->ports : 0);
        printf("\n");
    }
}

// The board row whose device id is the controller's, or nullptr.
const CardType* BoardRowOf(const Controller* c) {
    // Only the first CardTypeBoardRows table rows are searched, and the first row with the
    // controller's device id is returned.
    for (int row = 0; row < CardTypeBoardRows; ++row)
        if (CardTypeTable[row].deviceId == c->devID) return &CardTypeTable[row];
    return nullptr;
}

void DumpConfiguration(int i, bool corrected, const CardType* type) {
    const Controller* c = &Controllers[i];
    if (corrected)
        printf("\n*** CONTROLLER %d CONFIGURATION ***\n", i);
    else
        printf("\n*** CONTROLLER CONFIGURATION %d ***\n", i);
    printf("Slot                                  = %d\n", c->physical_slot);
    printf("Device ID                             = %X\n", c->devID);
    printf("Has 2 ASICS                           = %d\n", c->has_2nd_asic);
    printf("\n*** CARD %d CONFIGURATION ***\n", i);
    printf("Number of ports                       = %d\n", type->ports);
    printf("Device ID                             = %X\n", type->deviceId);
    printf("Number of ASICS                       = %d\n", type->secondAsic);
    printf("Name                                  = %s\n", type->name);
    printf("Connector                             = %d\n", type->connector);
    printf("RSModes                               = %d\n", type->modes);
    printf("Test Type (0 = CARD)  = %d\n", type->testType);
}

// Starts one card thread per position, 200 ms apart, and joins them.
void RunCardThreads(int n) {
    pthread_t threads[kMaxCards];
    TaskArg args[kMaxCards];
    // Marks which threads exist, so the join loop skips positions whose thread was never created.
    bool started[kMaxCards] = {};
    for (int i = 0; i < n; ++i) {
        Controller* c = &Controllers[i];
        // Each thread reads its own TaskArg from this array, which outlives the threads because
        // all of them are joined before return. A card row outside the table gives a null type,
        // and the position is then failed without a thread.
        args[i] = TaskArg{DeviceFd, 0, CardTypeAt(c->card), c};
        if (args[i].cardType != nullptr &&
            pthread_create(&threads[i], nullptr, testCardTask, &args[i]) == 0) {
            started[i] = true;
        } else {
            const CardType* entered = CardResults[i].enteredType;
            printf(" ERROR: Unable to create thread %d for %s\n", i + 1, entered ? entered->name : "");
            // A card whose thread never ran was not tested: it must not pass.
            pthread_mutex_lock(&TestLock);
            MarkCardFailed(&CardResults[i], "Could not start card test", args[i].cardType, c);
            pthread_mutex_unlock(&TestLock);
        }
        // The pause also follows a failed start, so card thread starts stay 200 ms apart.
        usleep(kCardThreadStaggerUs);
    }
    for (int i = 0; i < n; ++i)
        if (started[i]) pthread_join(threads[i], nullptr);
}

}  // namespace

CycleMix CycleMixOf(int positions) {
    CycleMix mix{false, false};
    for (int i = 0; i < positions && i < kMaxCards; ++i) {
        const CardType* type = CardResults[i].enteredType;
        // Positions without an entered type count as neither; both flags can end up true, which
        // RunTests rejects as a mixed cycle.
        if (type == nullptr) continue;
        if (type->testType == CARD) mix.cards = true;
        if (type->testType == INTERFACE) mix.interfaces = true;
    }
    return mix;
}

bool CheckControllerIds(int positions) {
    bool corrected = false;
    for (int i = 0; i < positions && i < kMaxCards; ++i) {
        const Controller* c = &Controllers[i];
        const CardType* board = BoardRowOf(c);
        // A controller whose device id matches no board row is neither checked nor reported.
        if (board == nullptr) continue;
        const CardType* entered = CardResults[i].enteredType;
        bool ok = entered != nullptr && entered->deviceId == c->devID;
        if (!ok) {
            // The board row found by device id replaces the entered type; corrected stays true
            // once any position has changed.
            CardResults[i].enteredType = board;
            corrected = true;
        }
        if (DebugMode) {
            DumpConfiguration(i, !ok, CardResults[i].enteredType);
        } else if (ok) {
            printf(" Controller %d Configuration Check = OK\n", i + 1);
        } else {
            printf(" Controller %d Configuration Check = CORRECTED\n", i + 1);
            printf(" Device ID                            = %2x\n", c->devID);
            printf(" Slot                                 = %d\n", c->physical_slot);
        }
    }
    return corrected;
}

void RunTests() {
    int n = Positions();
    ShowBanner();
    if (DebugMode) PrintEnteredTypes(n);

    CycleMix mix = CycleMixOf(n);
    if (mix.cards && mix.interfaces) {
        printf("\n\n WARNING: You cannot mix CARD and INTERFACE Tests.\n"
               "Please rerun the test or quit when prompted.\n\n");
        sleep(kWarningPauseS);
        return;
    }
    if (mix.cards) {
        CheckEpromData();
    } else {
        printf("\n Found %d cards in system - Checking IDs - Please Wait.\n", CardsFound);
        if (CheckControllerIds(n)) {
            printf("\n\n WARNING: A card detected in system was not of the proper type. The program\n");
            printf(" has auto-corrected itself. Please the check card(s) after this test cycle has "
                   "finished.\n\n");
            sleep(kWarningPauseS);
        }
    }

    if (!EepromProgrammed && !EepromError) RunCardThreads(n);

    // The test threads change ActiveCount; this loop polls it once a second, and on abort it
    // zeroes the count so the wait ends at once.
    while (ActiveCount.load() > 0) {
        if (AbortFlag.load()) {
            printf("Abort called with I/O test threads active.\n");
            ActiveCount.store(0);
        } else {
            printf("Waiting for I/O test threads to complete.\n");
            usleep(kWaitLoopPauseUs);
        }
    }

    // The interrupt test runs only in a board cycle with no abort and no EEPROM write or error,
    // after a 100 ms pause.
    if (!AbortFlag.load() && mix.cards && !EepromProgrammed && !EepromError) {
        usleep(kInterruptTestPauseUs);
        InterruptTest();
    }
    if (!EepromProgrammed) PrintTestSummary();
}
