// A small program that runs one threaded bench test (IO, ASIC or SHOW EEPROM)
// on every board the driver lists, the way the test menu starts and ends it,
// for the end-to-end tests of the card, key-monitor and statistics threads on
// a pseudo-terminal:
//     bench_threads_driver TEST MODE SECONDS [debug]
// TEST 0 IO, 1 ASIC, 2 SHOW EEPROM; MODE the interface mode code; SECONDS the
// test length (0 = until S). Prints the results screen at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board.h"
#include "test_results.h"
#include "threads_rig.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TEST MODE SECONDS [debug]\n", argv[0]);
        return 2;
    }
    const int test = atoi(argv[1]);
    InterfaceMode = atoi(argv[2]);
    TestDuration = atoi(argv[3]);
    DebugMode = argc > 4 && strcmp(argv[4], "debug") == 0;
    if (!ConfigureAllCards()) return 1;
    SetThreadedTestFlags(test);
    ThreadedTestRun run{};
    StartThreadedTest(test, &run);
    EndThreadedTest(&run);
    ShowTestResults();
    CloseNuvrelDevice(DeviceFd);
    return 0;
}
