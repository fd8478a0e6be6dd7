#include "sleep_ms.h"

#if defined(TIDE_CONSOLE_SLEEP_MS)

#include <unistd.h>

void SleepMs(int ms) {
    // Computed unsigned: a negative count must not wrap into a 70-minute sleep,
    // and a large one must not overflow int.
    useconds_t us = ms > 0 ? static_cast<useconds_t>(ms) * 1000u : 0u;
    usleep(us);
}

#endif
