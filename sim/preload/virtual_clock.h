// The simulator's virtual clock. Every process of one launch shares it through
// the environment (TIDESIM_CLOCK): virtual time = origin + host time elapsed
// since the origin x speed, measured on the host's monotonic clock so that it
// never runs backwards, less the host stalls of the whole process. A speed
// change keeps virtual time continuous.
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tidesim {

inline constexpr const char* kClockVariable = "TIDESIM_CLOCK";
inline constexpr const char* kSpeedVariable = "TIDESIM_SPEED";
inline constexpr const char* kClockFdVariable = "TIDESIM_CLOCK_FD";

// The speeds the clock keeps. Faster, the 32-bit time of day would pass 2038
// within days of host time (at 1e12, at once) and the virtual nanoseconds
// would overflow; slower, a short sleep would outlast any run.
inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1000;

// Host stalls of a launch, shared by its processes through a memory file.
// Readings of the clock only read it: they take the current snapshot and the
// host time, and a thread writes a new snapshot only when the current one is
// older than a grain (about 4000 writes a second at most, whatever the
// number of threads), or when the stall ticker notes that the launch ran.
inline constexpr uint32_t kStallAccountMagic = 0x74696b32;
struct StallSnapshot {
    std::atomic<int64_t> stalledNs{0};   // host time left out of virtual time
    std::atomic<int64_t> seenHostNs{0};  // host time when a process of the launch last wrote one
};
struct StallAccount {
    uint32_t magic = 0;
    std::atomic<uint32_t> generation{0};  // slots[generation & 1] is the current snapshot
    std::atomic<int32_t> writer{0};       // the process writing the next one, 0 = none
    StallSnapshot slots[2];
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");

// The launcher's side: a memory file holding a fresh StallAccount, inherited
// by the programs it starts; returns its descriptor or -1.
int CreateSharedStallAccount();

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
// Changes the speed from now on (kMinSpeed .. kMaxSpeed, else nothing
// changes); virtual time stays continuous and the environment is updated so
// that processes started later agree.
void SetClockSpeed(double speed);

// Sleeps `ns` of virtual time. With `interruptible`, a signal ends the sleep
// early: returns false with errno EINTR and the virtual time left in *leftNs.
bool VirtualSleepNs(int64_t ns, bool interruptible, int64_t* leftNs);
// Sleeps until virtual `clock` reaches `targetNs`; returns 0 or an error number.
int VirtualSleepUntilNs(clockid_t clock, int64_t targetNs);

// Starts, once per process, the ticker that keeps host stalls of the whole
// launch out of virtual time (see virtual_clock.cpp). Called by the first
// sleep and the first request that reads the clock, never before main.
void EnsureStallTicker();
// Host time left out of virtual time so far as stalls of the whole launch (of
// this process alone where it has no shared account).
int64_t StalledHostNs();

// Writes a fresh TIDESIM_CLOCK value (origin now, at `speed`) into buf.
void FormatFreshClock(double speed, char* buf, size_t length);

}  // namespace tidesim
