/*
 * Opens the driver and finds the controllers, then runs the session. The session configures the
 * cards, maps the windows and repeats test cycles, each of which resets the card results, runs the
 * test menu and shows the results.
 */
#include "bench_session.h"

#include <strings.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_state.h"
#include "board.h"
#include "card_configuration.h"
#include "console.h"
#include "test_menu.h"
#include "test_results.h"

namespace {

// A fresh test cycle: every configured card passed, the failure log empty.
void StartTestCycle() {
    // Only positions below CardCount are reset. The records beyond them keep their start-up zeros.
    for (int i = 0; i < CardCount; ++i) {
        CardStatsTable[i].failed = 0;
        memset(CardStatsTable[i].failureText, 0, sizeof CardStatsTable[i].failureText);
    }
    ClearFailureLog();
}

}  // namespace

int OpenAndFindCards() {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    if (DeviceFd == -1) return -1;
    int n = pciFind(DeviceFd, Controllers);
    if (n <= 0) return 0;
    CardCount = n;
    // The interrupt handler and the exit handler are installed only once at least one controller
    // was found.
    signal(SIGINT, OnSignal);
    atexit(ExitCleanup);
    return CardCount;
}

void ExitCleanup() {
    MessageShown = 0;
    StatisticsEnabled = 0;
    CloseNuvrelDevice(DeviceFd);
    if (RawKeyboardActive) RestoreKeyboard();
}

void RunBenchSession() {
    ClearTestFlags();
    ClearScreen();
    printf("\n Tidewarden Bench Test v%s\n", kBenchVersion);
    // Capped before configuring, because only 16 controllers and records exist.
    if (CardCount > kMaxCards) CardCount = kMaxCards;

    if (ConfigureCards() < CardCount) {
        printf(" Not all cards found were configured.\n");
        return;
    }
    MapRegisterWindows();

    for (;;) {
        StartTestCycle();
        RunTestMenu();
        ShowTestResults();
        // A reboot request ends the session without asking the operator.
        if (RebootNeeded) return;
        printf("\n Enter 'Q' to Quit, Enter to continue: ");
        if (strcasecmp(ReadLine(), "Q") == 0) return;
    }
}
