// Millisecond sleep of tidebench.
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_SLEEP_MS)
// Sleeps ms milliseconds as one microsecond sleep of ms x 1000 (a zero or
// negative count sleeps 0 microseconds). Safe to call from any thread.
void SleepMs(int ms);
#endif
