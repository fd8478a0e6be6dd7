/*
 * Sends the erase-and-home escape sequence unless debug traces must stay visible.
 */
#include "clear_screen.h"

#if defined(TIDE_CONSOLE_CLEAR_SCREEN)

#include <cstdio>

void ClearScreen() {
    if (DebugMode) return;
    printf("\33[2J\33[1;1H");
}

#endif
