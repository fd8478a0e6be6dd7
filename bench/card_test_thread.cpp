/*
 * Runs one card's threaded test. CardTestThread copies its argument, looks the card up on the PCI
 * bus, resets and initialises the controller, then hands IO and ASIC to RunCardIoTest and SHOW
 * EEPROM to ShowEeprom. RunCardIoTest clears StopRequested and finds the card's record. It then
 * starts one PortIoThread per port, each with its own argument record and PortStats entry, and
 * joins them all before switching the internal loopbacks off. A card that is not found or fails
 * its reset is marked failed, and its thread ends without testing.
 */
#include "card_threads.h"

#include <cstdio>

#include "board.h"
#include "clear_screen.h"
#include "sleep_ms.h"

namespace {

// Passed to PciFindDevice together with the card type's device id.
constexpr int kVendorId = 0x7C1E;

// A port thread needs a few kilobytes of stack. With the default (8 MB each)
// the 512 port threads of 16 cards do not fit in a 32-bit address space, and
// the ports whose threads cannot start would go untested.
constexpr size_t kPortThreadStackBytes = 256 * 1024;

void PrintControllerLines(const Controller* controller) {
    printf("Slot                                      = %d\n", controller->slot);
    printf("Device ID                         = h%x\n", controller->devID);
    printf("Has 2 ASICS                               = %d\n", controller->has_2nd_asic);
}

void PrintCardTypeLines(const CardType* type) {
    printf("Number of ports           = %d\n", type->ports);
    printf("Device ID                         = h%x\n", type->deviceId);
    printf("Number of ASICS                   = %d\n", type->secondAsic ? 2 : 1);
    printf("Name                                      = %s\n", type->name);
}

}  // namespace

void* CardTestThread(void* arg) {
    const BenchThreadArg* a = static_cast<const BenchThreadArg*>(arg);
    const int fd = a->fd;
    const int card = a->card;
    const CardType* type = a->cardType;
    Controller* controller = a->controller;
    const int test = a->test;
    // A test number outside the name table prints an empty name instead of reading past the table.
    const char* testName = (test >= 0 && test < kTestCount) ? TestNames[test] : "";

    SleepMs(50);
    // A position outside CardCount or the 16 records has no record to mark, so the thread ends at
    // once.
    if (card < 0 || card >= CardCount || card >= kMaxCards) return nullptr;

    // Any nonzero result is treated as "not found".
    if (PciFindDevice(fd, kVendorId, type->deviceId, card) != 0) {
        printf("\n\n*********** ERROR ***********\n");
        printf("Card [%s] at controller index %d not found on PCI Bus at card index %d.\n", type->name,
               controller->index + 1, card);
        // No port thread of this card exists yet: no lock needed.
        MarkCardFailed(&CardStatsTable[card], "PCI Find Device failed.");
        return nullptr;
    }
    if (GlobalReset(fd, controller) != 0) {
        ClearScreen();
        printf("\n\n*********** ERROR ***********\n");
        printf("    Global Reset Failed!\n");
        // Marked, so that the results do not list an untested card as passed.
        MarkCardFailed(&CardStatsTable[card], "Global Reset Failed!");
        return nullptr;
    }
    SleepMs(50);
    if (DebugMode) {
        printf("\n*** RESET CONTROLLER %d CONFIGURATION ***\n", card);
        PrintControllerLines(controller);
    }
    InitAsic(fd, controller);
    SleepMs(50);
    if (DebugMode) {
        printf("\n*** CONTROLLER %d CONFIGURATION ***\n", card);
        PrintControllerLines(controller);
        printf("\n*** CARD %d CONFIGURATION ***\n", card);
        PrintCardTypeLines(type);
    }
    printf("Starting functional test %d:%s for %s\n", test, testName, type->name);

    // Any other test number gets only the lookup, reset and initialisation above.
    if (test == TestIo || test == TestAsic) {
        RunCardIoTest(fd, controller, type);
    } else if (test == TestShowEeprom) {
        ShowEeprom(fd, controller, type);
    }
    return nullptr;
}

int RunCardIoTest(int fd, Controller* controller, const CardType* cardType) {
    {
        StatsLockGuard lock;
        // Cleared under the lock before any port thread starts, so a stop left from an earlier
        // test does not end the new ports at once.
        StopRequested = 0;
    }
    const int position = FindCardStats(controller);
    // Without a record there are no PortStats entries, so no port is tested and the card is not
    // marked failed.
    if (position < 0) {
        printf("ERROR: IO Test Skipped - Unable to find statistics object for Device = %2X!\n", controller->devID);
        return 0;
    }
    CardStats& card = CardStatsTable[position];
    if (DebugMode) {
        printf(" Found controller[%d] = %2X = %2X\n", position, controller->devID, card.controller->devID);
        SleepMs(3000);
    }

    // Capped at kMaxPorts, so the local arrays and the portStats entries are never indexed past
    // their size.
    const int ports = cardType->ports < kMaxPorts ? cardType->ports : kMaxPorts;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kPortThreadStackBytes);
    // The port threads read these records, which live on this frame until the joins below.
    BenchThreadArg args[kMaxPorts];
    pthread_t threads[kMaxPorts];
    bool started[kMaxPorts] = {};
    for (int p = 0; p < ports; ++p) {
        if (AsicLoopbackTest) {
            // Each port's loopback is switched on before its thread starts, so its first block
            // already runs through the internal loop.
            SetInternalLoopback(fd, p, 1, controller);
            if (DebugMode) printf(" ENABLE LOCALLOOP ON %d:%d\n", controller->index + 1, p);
        }
        // In a port thread's argument, card holds the controller's index, not the card's position.
        args[p] = BenchThreadArg{fd, controller->index, p, cardType, controller, 0, &card.portStats[p]};
        // A port thread that cannot be started is left out of the joins.
        started[p] = pthread_create(&threads[p], &attr, PortIoThread, &args[p]) == 0;
        SleepMs(10);
    }
    pthread_attr_destroy(&attr);
    for (int p = 0; p < ports; ++p) {
        if (started[p]) pthread_join(threads[p], nullptr);
    }
    // Loopbacks are switched off only after every started thread has been joined. All ports are
    // switched off, including those whose thread did not start.
    if (AsicLoopbackTest) {
        for (int p = 0; p < ports; ++p) {
            SetInternalLoopback(fd, p, 0, controller);
            if (DebugMode) printf(" DISABLE LOCALLOOP ON %d:%d\n", controller->index + 1, p);
        }
    }
    return 0;
}
