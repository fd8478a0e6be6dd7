// The simulator's virtual clock. Every process of one launch shares it through
// the environment (TIDESIM_CLOCK): virtual time = origin + host time elapsed
// since the origin x speed, measured on the host's monotonic clock so that it
// never runs backwards. A speed change keeps virtual time continuous.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

namespace tidesim {

inline constexpr const char* kClockVariable = "TIDESIM_CLOCK";
inline constexpr const char* kSpeedVariable = "TIDESIM_SPEED";

// The host clocks, through the C library (never through the interposers).
int64_t HostNs(clockid_t clock);

// Virtual time of `clock` in nanoseconds; clocks that are not virtual (CPU
// time clocks) come back from the host unchanged. Returns false with errno set
// when the host rejects the clock.
bool VirtualClockNs(clockid_t clock, int64_t* ns);
int64_t VirtualRealtimeNs();
// True for the clocks the simulator speeds up.
bool IsVirtualClock(clockid_t clock);

double ClockSpeed();
// Changes the speed from now on (speed > 0); virtual time stays continuous and
// the environment is updated so that processes started later agree.
void SetClockSpeed(double speed);

// Sleeps `ns` of virtual time. With `interruptible`, a signal ends the sleep
// early: returns false with errno EINTR and the virtual time left in *leftNs.
bool VirtualSleepNs(int64_t ns, bool interruptible, int64_t* leftNs);
// Sleeps until virtual `clock` reaches `targetNs`; returns 0 or an error number.
int VirtualSleepUntilNs(clockid_t clock, int64_t targetNs);

// Writes a fresh TIDESIM_CLOCK value (origin now, at `speed`) into buf.
void FormatFreshClock(double speed, char* buf, size_t length);

}  // namespace tidesim
