// Screen clearing of tidebench and tideprod.
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_CLEAR_SCREEN)
// Unless DebugMode is set, prints ESC "[2J" ESC "[1;1H" (erase the display,
// cursor home) to standard output, without a newline and without a flush.
// In debug mode it prints nothing.
void ClearScreen();
#endif
