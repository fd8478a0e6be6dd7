/*
 * Runs one card's test cycle as a thread. TestLock guards the first reset and initialisation as
 * well as every update of shared results and counters. The pauses and the memory and port tests
 * run unlocked, so cards overlap there. ActiveCount goes up once after the early checks and comes
 * down exactly once on every later return. MemoryTestCount gates board cards: each one raises it
 * before its memory test and lowers it afterwards. Cards that pass then wait until it reaches zero
 * before their port tests.
 */
#include "card_task.h"

#include <unistd.h>

#include <cstdio>

#include "console.h"
#include "controller_setup.h"
#include "memory_test.h"
#include "port_threads.h"
#include "prod_state.h"

namespace {

constexpr int kStepPauseUs = 100 * 1000;
constexpr const char* kGlobalResetFailed = "Global Reset Failed!";

// Ends the card's part in the cycle: one active count less. The caller holds TestLock.
void LeaveLocked() { ActiveCount.fetch_sub(1); }

// A failed controller reset, judged under TestLock (held by the caller):
// the error lines, the mark and the active count.
void ReportResetFailureLocked(CardResult* result, const CardType* type, const Controller* c) {
    ClearScreen();
    printf("\n\n *********** ERROR ***********\n");
    printf(" Global Reset Failed!\n");
    MarkCardFailed(result, kGlobalResetFailed, type, c);
    LeaveLocked();
}

}  // namespace

void* testCardTask(void* arg) {
    const TaskArg* task = static_cast<const TaskArg*>(arg);
    Controller* c = task->controller;
    const CardType* type = task->cardType;
    int index = c->index;
    int card = CardNumberOf(c);

    if (DebugMode)
        printf("testCardTask: fd=%d, pCtrlr=%p, card=%p, ID=%02x, index=%d\n", task->fd,
               static_cast<void*>(c), static_cast<const void*>(type), type->deviceId, index);
    // Returns before touching ActiveCount, so this card records nothing in CardResults.
    if (EepromProgrammed || EepromError || index < 0 || index >= CardsFound) return nullptr;
    CardResult* result = &CardResults[index];

    // Find the board of the entered type at this controller.
    pthread_mutex_lock(&TestLock);
    ActiveCount.fetch_add(1);
    // Any non-zero result counts as not found. The message shows index + 1, so index 0 prints as
    // 1.
    int r = PciFindDevice(DeviceFd, kTidewardenVendorId, type->deviceId, index);
    if (r != 0) {
        printf("\n\n *********** ERROR ***********\n");
        printf(" Card [%s] at controller slot %d (index = %d|result = %d) not found.\n", type->name,
               card, index + 1, r);
        MarkCardFailed(result, "Could not find selected card", type, c);
        LeaveLocked();
        pthread_mutex_unlock(&TestLock);
        return nullptr;
    }
    pthread_mutex_unlock(&TestLock);

    // First reset and initialisation, one card at a time.
    pthread_mutex_lock(&TestLock);
    if (GlobalReset(DeviceFd, c) != 0) {
        ReportResetFailureLocked(result, type, c);
        pthread_mutex_unlock(&TestLock);
        return nullptr;
    }
    pthread_mutex_unlock(&TestLock);
    // The pause sits outside the lock so other cards can take it in the meantime.
    usleep(kStepPauseUs);
    pthread_mutex_lock(&TestLock);
    InitAsic(DeviceFd, c);
    pthread_mutex_unlock(&TestLock);
    usleep(kStepPauseUs);

    // Interface types go straight to the port tests and never touch MemoryTestCount, so they
    // neither hold nor wait at the barrier.
    if (type->testType != CARD) {
        printf(" Interface test for card %d started.\n", card);
        RunPortIoTasks(DeviceFd, c, type);
        printf(" Interface test for card %d finished.\n", card);
    } else {
        printf(" Memory test started for card %d.\n", card);
        pthread_mutex_lock(&TestLock);
        MemoryTestCount.fetch_add(1);
        pthread_mutex_unlock(&TestLock);
        // Runs unlocked, so the memory tests of several cards overlap. The count was raised first,
        // so the barrier waits for this card.
        r = InternalMemoryTest(DeviceFd, c);
        pthread_mutex_lock(&TestLock);
        // Lowered before the result is judged, so a failing card still releases the barrier.
        MemoryTestCount.fetch_sub(1);
        if (r != 0) {
            MarkCardFailed(result, "Card memory test failed.", type, c);
            LeaveLocked();
            pthread_mutex_unlock(&TestLock);
            return nullptr;
        }
        pthread_mutex_unlock(&TestLock);
        printf(" Memory test finished for card %d.\n", card);

        // Barrier: every card finishes its memory test before any port test runs.
        usleep(kStepPauseUs);
        while (MemoryTestCount.load() > 0) usleep(kStepPauseUs);

        // The second reset and initialisation run without TestLock. Only the failure report is
        // locked.
        r = GlobalReset(DeviceFd, c);
        pthread_mutex_lock(&TestLock);
        if (r != 0) {
            ReportResetFailureLocked(result, type, c);
            pthread_mutex_unlock(&TestLock);
            return nullptr;
        }
        pthread_mutex_unlock(&TestLock);
        usleep(kStepPauseUs);
        InitAsic(DeviceFd, c);
        usleep(kStepPauseUs);
        printf(" I/O test starting for card %d.\n", card);
        RunPortIoTasks(DeviceFd, c, type);
        printf(" I/O test finished for card %d.\n", card);
    }

    pthread_mutex_lock(&TestLock);
    LeaveLocked();
    pthread_mutex_unlock(&TestLock);
    return nullptr;
}
