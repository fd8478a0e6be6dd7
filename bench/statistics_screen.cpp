/*
 * Draws the live statistics screen of the threaded tests and keeps it current from its own thread.
 * StatisticsThread turns cancellation off, so it can be ended only inside CancellablePause. It
 * waits 3 s, then loops: it draws when MayDraw allows, returns after printing its halt line once a
 * stop is requested, and otherwise pauses 250 ms (5000 ms in debug mode). DrawStatistics takes
 * StatsLock once per port and once for the totals, never for the whole screen, so the test threads
 * are held only briefly.
 */
#include <pthread.h>

#include <cstdio>

#include "clear_screen.h"
#include "helper_threads.h"

namespace {

const char kDashes[] = "-------------------------------------------------------------------------------";
// 79 dashes plus the terminator make 80 bytes, so the rule fills 79 columns and never wraps an
// 80-column terminal.
static_assert(sizeof kDashes == 80);

// Both flags are read under StatsLock. While MessageShown is nonzero the redraw is skipped, so the
// screen clear does not wipe a message still being read.
bool MayDraw() {
    StatsLockGuard lock;
    return StatisticsEnabled.load() != 0 && MessageShown.load() == 0;
}

}  // namespace

void DrawStatistics() {
    if (!DebugMode) {
        ClearScreen();
        printf(" Tidewarden Bench Test v%s\n", kBenchVersion);
    }
    printf("\n");
    // The clamp keeps a CardCount above kMaxCards from indexing past CardStatsTable.
    const int cards = CardCount < kMaxCards ? CardCount : kMaxCards;
    for (int i = 0; i < cards; ++i) {
        const CardStats& card = CardStatsTable[i];
        // A card without a controller or type record has nothing to label its block with, so it is
        // left off the screen.
        if (card.controller == nullptr || card.cardType == nullptr) continue;
        printf("*** %2X: %s ***\n", card.controller->devID, card.cardType->name);
        printf("Port Write    Read  Errors DTR RTS DAT | Port Write    Read  Errors DTR RTS DAT\n");
        printf("%s\n", kDashes);
        const int ports = card.ports < kMaxPorts ? card.ports : kMaxPorts;
        for (int j = 0; j < ports; ++j) {
            printf("%2d ", j);
            {
                StatsLockGuard lock;
                const PortStats& s = card.portStats[j];
                // The cast keeps bytes above 0x7F from turning negative. Only printable ASCII
                // 0x20..0x7E is shown, and any other byte shows as a space.
                const unsigned char last = static_cast<unsigned char>(s.lastByte);
                printf("%7llu %7llu %7llu", static_cast<unsigned long long>(s.written),
                       static_cast<unsigned long long>(s.read), static_cast<unsigned long long>(s.errors));
                printf("  %d   %d   %c", s.dtr, s.rts, (last >= 0x20 && last <= 0x7E) ? last : ' ');
            }
            // Two ports share a row: an even j ends with the separator and an odd j ends the line,
            // so ports 0 and 1 form the first row.
            printf(j % 2 == 1 ? "\n" : "  | ");
        }
        printf("%s\n", kDashes);
    }
    {
        StatsLockGuard lock;
        printf("Tx-total=%llu  Tx-errs=%llu  Rx-total=%llu  Rx-errs=%llu  Cmp-Errs=%llu\n",
               static_cast<unsigned long long>(TestTotals.txTotal), static_cast<unsigned long long>(TestTotals.txErrs),
               static_cast<unsigned long long>(TestTotals.rxTotal), static_cast<unsigned long long>(TestTotals.rxErrs),
               static_cast<unsigned long long>(TestTotals.cmpErrs));
    }
    printf("Press 'S' to stop test - 'D' to toggle DTR - 'R' to toggle RTS\n");
}

void* StatisticsThread(void*) {
    int previous;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    // The first draw waits 3 s, so the start-up lines of the threaded test stay readable before
    // the screen is cleared.
    CancellablePause(3000);
    for (;;) {
        if (MayDraw()) DrawStatistics();
        // The stop is checked after drawing, so the last counters are on screen before the halt
        // line is printed.
        if (StopIsRequested()) {
            printf(" \n\n Sending signal to halt test - Please Wait.\n");
            return nullptr;
        }
        CancellablePause(DebugMode ? 5000 : 250);
    }
}
