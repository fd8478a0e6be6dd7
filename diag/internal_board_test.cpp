/*
 * Runs the internal memory test, then the loopback test only if memory passed, prints one PASS or
 * FAIL verdict and waits.
 */
#include "internal_board_test.h"

#include <cstdio>

#include "board.h"
#include "prompts.h"
#include "screens.h"

int InternalBoardTest(Controller* controller) {
    ResetTerminal();
    PrintTitleBox("INTERNAL BOARD TEST");
    printf("\n\n");
    printf("Starting internal board tests...\n\n");

    bool failed = InternalMemoryTest(DeviceFd, controller) != 0;
    if (!failed) failed = InternalLoopbackTest(DeviceFd, controller) != 0;

    printf("\nInternal tests %s\n\n", failed ? "FAIL" : "PASS");
    PromptViewResults();
    // 100 is the value of kStateProductMenu.
    return 100;
}
