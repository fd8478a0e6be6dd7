// tidebench: the engineering bench test of Tidewarden boards.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench_session.h"
#include "bench_state.h"
#include "board.h"
#include "console.h"

namespace {
constexpr unsigned kRebootPauseS = 3;
}

int main(int argc, char** argv) {
    // "debug" turns on debug mode only as the sole argument. The library's
    // own trace switch stays off in this program.
    if (argc == 2 && strcmp(argv[1], "debug") == 0) DebugMode = 1;
    SetNumLock();

    int n = OpenAndFindCards();
    if (n <= 0) {
        ClearScreen();
        if (n == 0) {
            printf("\n\nNO QUORVEX BOARDS FOUND IN THE SYSTEM\n\n");
            printf("**Power off the system. Install a Tidewarden board with\n");
            printf("**appropriate cables/interfaces attached and boot the system.\n");
            CloseNuvrelDevice(DeviceFd);
        } else {
            printf("\n\nCould not open Tidewarden Device.\n");
            printf("Perform ls -l /dev/kx9mod to verify if device is present.\n");
            printf("If device not found please reboot system and try again.\n");
        }
        return 0;
    }

    RunBenchSession();

    if (EepromError) {
        printf("An error occured during EEPROM read/write. Please check reported slot and repeat.\n\n");
    } else if (RebootNeeded) {
        printf("\n\n");
        printf("System will now REBOOT to allow EEPROM program to take effect.\n\n");
        fflush(stdout);
        sleep(kRebootPauseS);
        RebootSystem();
    }
    return 0;
}
