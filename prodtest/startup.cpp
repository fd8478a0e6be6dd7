#include "startup.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "answers_file.h"
#include "banner.h"
#include "console.h"
#include "controller_setup.h"
#include "device.h"
#include "failure_log.h"
#include "manual_entry.h"
#include "prod_state.h"
#include "test_cycle.h"

namespace {

constexpr unsigned kRebootPauseS = 3;

// Reads the card types for one pass; returns the number of positions to test.
int EnterPass() {
    int n = ReadAnswersFile();
    if (n == -1) n = EnterCardsManually();
    return n;
}

// The rerun prompt; true when the operator asks to quit.
bool OperatorQuits() {
    printf("Power off and remove units under test or press ENTER to rerun test: ");
    fflush(stdout);
    fflush(stderr);
    const char* answer = ReadLine();
    return strcmp(answer, "q") == 0 || strcmp(answer, "Q") == 0;
}

}  // namespace

bool DebugRequested(int argc, char** argv) { return argc == 2 && strcmp(argv[1], "debug") == 0; }

int OpenAndFindCards() {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    if (DeviceFd == -1) return -1;
    int n = pciFind(DeviceFd, Controllers);
    if (n <= 0) return 0;
    // The array holds kMaxCards records; a driver reporting more has had the
    // rest dropped by the enumeration, so only these are ever tested.
    return n < kMaxCards ? n : kMaxCards;
}

int ProdMain(int argc, char** argv) {
    // A pass is paced by thousands of short pauses (1 and 10 ms polls and
    // gaps). Let the kernel wake each one on time instead of stretching it
    // by its default timer slack; the threads started later inherit this.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (DebugRequested(argc, argv)) DebugMode = 1;
    memset(Controllers, 0, sizeof Controllers);
    CardsFound = OpenAndFindCards();

    if (CardsFound == -1) {
        ShowBanner();
        printf("\n\n Could not open Tidewarden Zephyrin Device.\n");
        printf("Perform ls -l /dev/kx9mod to verify if device is present.\n");
        printf("If device not found please reboot system and try again.\n");
        return kExitNoDevice;
    }
    if (CardsFound == 0) {
        ShowBanner();
        printf("\n\n NO QUORVEX CARDS FOUND IN THE SYSTEM\n\n");
        printf("Power off the system. Install a Tidewarden Zephyrin card with\n");
        printf("appropriate cables/interfaces attached and boot the system.\n");
        return kExitNoCards;
    }

    for (;;) {
        AbortFlag.store(0);
        time_t start = time(nullptr);
        ClearFailureLog();
        ClearResultTable();

        CardsToTest = EnterPass();
        if (CardsToTest > CardsFound) {
            printf("ERROR\n\n");
            printf("%d cards specified for test, but only %d cards found.\n", CardsToTest, CardsFound);
            printf("Test aborted.\n\n");
            printf("Press ENTER to continue: ");
            fflush(stdout);
            ReadLine();
            continue;
        }

        RunTests();
        if (EepromProgrammed || EepromError) break;

        long elapsed = static_cast<long>(time(nullptr) - start);
        printf("Test time: %ld:%02ld\n\n", elapsed / 60, elapsed % 60);
        if (OperatorQuits()) break;
    }

    if (EepromError) {
        printf(" An error occured during EEPROM read/write. Please check reported slot and repeat.\n\n");
        return kExitNormal;
    }
    if (EepromProgrammed) {
        ClearScreen();
        printf("\n\n");
        printf(" EEPROM write complete. System will now REBOOT to continue test.\n\n");
        fflush(stdout);
        sleep(kRebootPauseS);
        RebootSystem();
    }
    return kExitNormal;
}
