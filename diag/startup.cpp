/*
 * Runs the program from start to end. It opens the driver device, enumerates the boards and copies
 * each board's card-type row by device id. It then drives the banner, notice, menu loop and
 * failure summary. The interrupt handler and ExitCleanup are registered only after every board is
 * recognised.
 */
#include "startup.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "banner.h"
#include "controller_setup.h"
#include "device.h"
#include "diag_state.h"
#include "failure_summary.h"
#include "menus.h"
#include "raw_keyboard.h"
#include "screens.h"
#include "signal_exit.h"

namespace {
constexpr int kExitUnknownCard = 1;
}

bool DebugRequested(int argc, char** argv) { return argc >= 2 && strcmp(argv[1], "debug") == 0; }

int OpenAndFindCards() {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    if (DeviceFd == -1) return -1;
    // The enumeration fills at most the kMaxCards records of InstalledCards;
    // boards the driver lists beyond them are not used.
    const int found = pciFind(DeviceFd, InstalledCards);
    // An empty or failed enumeration returns 0 without setting CardCount, and the device stays
    // open for DiagMain to close.
    if (found < 1) return 0;
    for (int i = 0; i < found; ++i) {
        const CardType* row = CardTypeFor(InstalledCards[i].devID);
        if (row == nullptr) {
            printf("\nERROR: card id 0x%02x not recognized. Program cannot continue.\n", InstalledCards[i].devID);
            exit(kExitUnknownCard);
        }
        InstalledCardTypes[i] = *row;
    }
    CardCount = found;
    // Registered last, so the unknown-card exit above runs without ExitCleanup.
    signal(SIGINT, OnSignal);
    atexit(ExitCleanup);
    return CardCount;
}

void ExitCleanup() {
    if (RawKeyboardActive) RestoreKeyboard();
    CloseNuvrelDevice(DeviceFd);
}

int DiagMain(int argc, char** argv) {
    // DebugMode is set before the device is opened, so library traces also cover the open and the
    // enumeration.
    if (DebugRequested(argc, argv)) DebugMode = 1;
    ClearProgramState();

    const int found = OpenAndFindCards();
    if (found == 0) {
        ResetTerminal();
        printf("\n\nNO QUORVEX PRODUCTS FOUND IN THE SYSTEM\n\n");
        printf("**Power off the system. Install a Tidewarden Zephyrin/Halcyon card\n");
        printf("**with appropriate cables/interfaces attached and boot the system.\n");
        // ExitCleanup was never registered on this path, so the device is closed here by hand.
        CloseNuvrelDevice(DeviceFd);
        return 0;
    }
    if (found < 0) {
        ResetTerminal();
        printf("\n\nCould not open Tidewarden Zephyrin/Halcyon Device.\n");
        printf("If device not found please reboot system and try again. If\n");
        printf("second attempt fails please contact Quorvex Technical Support.\n");
        // The open failed, so there is no descriptor to close.
        return 0;
    }

    ShowBanner();
    ShowNotice();
    RunMenuLoop();
    ShowFailureSummary();
    printf("\nYou may eject the CD and restart your computer now.\n\n");
    return 0;
}
