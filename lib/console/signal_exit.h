// The interrupt-signal handler of tidebench and tidediag.
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_ON_SIGNAL)
// Ends the process with status 0 through exit(), so the program's exit
// handlers (terminal restore, device close) run. The signal number is unused.
void OnSignal(int signal);
#endif
