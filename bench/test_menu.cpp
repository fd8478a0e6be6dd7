/*
 * Runs one pass of the test menu. It clears the per-cycle flags, lists the tests, reads a test
 * number and asks only the questions that test needs before running it. IO and ASIC get an
 * interface mode, a duration and StatisticsEnabled, while the interrupt test gets only the
 * interface mode. Interrupts, the EEPROM tools, the single-port loopback and the ASIC memory test
 * run in this thread; any other number goes to the threaded runner, which starts the card and
 * helper threads and joins them before returning.
 */
#include "test_menu.h"

#include <climits>
#include <cstdio>

#include "asic_memory_test.h"
#include "bench_state.h"
#include "board.h"
#include "console.h"
#include "eeprom_tools.h"
#include "interrupt_test.h"
#include "single_port_loopback.h"
#include "threaded_test.h"

void ClearTestFlags() {
    EepromError = 0;
    RebootNeeded = 0;
    StatisticsEnabled = 0;
    AsicLoopbackTest = 0;
    // Value-initialising the record zeroes all five totals at once.
    TestTotals = TestTotalsRecord{};
    StopRequested = 0;
}

void ShowBanner() {
    ClearScreen();
    printf("\n Tidewarden Bench Test v%s\n", kBenchVersion);
    printf("\n\n");
}

void ShowTestKeys() {
    ShowBanner();
    printf(" During test, press\n");
    printf("\n");
    printf("    'S' to stop test\n");
    printf("     D' to toggle DTR\n");
    printf("     R' to toggle RTS\n");
    printf("\n");
}

int SelectInterfaceMode() {
    ShowBanner();
    for (int m = 0; m < kInterfaceModeMenuCount; ++m) printf(" %2d - %s\n", m, InterfaceModeTable[m].name);
    printf("\n\n Enter number of desired mode: ");
    // The shown index is mapped through InterfaceModeTable, so the caller gets the mode code, not
    // the menu position.
    return InterfaceModeTable[ReadNumber(kInterfaceModeMenuCount - 1)].code;
}

int AskTestDuration() {
    printf("\n Enter number of SECONDS you want the test to run (0 = Forever): ");
    return ReadNumber(INT_MAX);
}

void RunTestMenu() {
    // This has to come first: tests that set no flag of their own would otherwise inherit
    // AsicLoopbackTest or StatisticsEnabled from the previous cycle.
    ClearTestFlags();
    ShowBanner();
    for (int t = 0; t < kTestCount; ++t) printf(" %2d - %s\n", t, TestNames[t]);
    printf("\n\n Enter number of the desired test: ");
    int test = ReadNumber(kTestCount - 1);

    // ASIC shares the IO questions but skips the key screen.
    if (test == TestAsic) AsicLoopbackTest = 1;
    if (test == TestIo || test == TestAsic) {
        InterfaceMode = SelectInterfaceMode();
        ClearScreen();
        if (test == TestIo) ShowTestKeys();
        TestDuration = AskTestDuration();
        StatisticsEnabled = 1;
    } else if (test == TestInterrupts) {
        InterfaceMode = SelectInterfaceMode();
        ClearScreen();
    }
    ClearScreen();

    switch (test) {
        case TestInterrupts: RunInterruptTest(); break;
        case TestClearEeprom: ClearEeproms(); break;
        case TestWriteEeprom: WriteEeproms(); break;
        case TestSinglePortLoopback:
            // The test drives Controllers[0] and the first card record only, so it is refused when
            // more than one card is present.
            if (CardCount == 1) RunSinglePortLoopback(DeviceFd, &Controllers[0]);
            else printf("This test can only be done on a single card\n");
            break;
        case TestAsicMemory: RunAsicMemoryTest(DeviceFd, &Controllers[0]); break;
        default: {
            // The record starts zeroed, so every started flag is false until StartThreadedTest
            // sets it, and EndThreadedTest joins only threads that really began.
            ThreadedTestRun run{};
            StartThreadedTest(test, &run);
            EndThreadedTest(&run);
            break;
        }
    }
}
