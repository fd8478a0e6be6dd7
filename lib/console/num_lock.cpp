/*
 * Turns on Num Lock alone through an ioctl on descriptor 0.
 */
#include "num_lock.h"

#if defined(TIDE_CONSOLE_NUM_LOCK)

#include <linux/kd.h>
#include <sys/ioctl.h>

// Stops the build if the header defines another request number.
static_assert(KDSKBLED == 0x4B65, "keyboard-flags request number");

namespace {
constexpr unsigned long kNumLockOnly = 2;  // LED_NUM; Caps and Scroll off
}

int SetNumLock() { return ioctl(0, KDSKBLED, kNumLockOnly); }

#endif
