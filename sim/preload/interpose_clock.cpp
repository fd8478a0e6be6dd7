// The interposers of the clock: time readings and sleeps of every thread run
// on the simulator's virtual clock (see virtual_clock.h), including glibc's
// 64-bit time entry points. CPU-time clocks stay the host's.
#include <errno.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "real_calls.h"
#include "virtual_clock.h"

namespace {

using GettimeofdayFn = int (*)(struct timeval*, void*);
using ClockNanosleepFn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);

constexpr int64_t kNsPerSecond = 1000000000;

// glibc's 64-bit time records of the i386 ABI (_TIME_BITS=64).
struct Timespec64 {
    // The layout is an 8-byte second, a 4-byte nanosecond and 4 bytes of padding, 16 bytes in all;
    // the writers below zero the padding.
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct Timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

// The C library declares some arguments non-null; a program may still pass
// null, and the check must survive the optimiser.
template <typename T>
bool IsNull(T* pointer) {
    // Reading the pointer through a volatile copy keeps the compiler from assuming it is non-null
    // and removing the test.
    T* volatile copy = pointer;
    return copy == nullptr;
}

// Only sleep requests are checked: a negative second or a nanosecond of 1000000000 or more is
// EINVAL.
bool ValidRequest(int64_t sec, long nsec) { return sec >= 0 && nsec >= 0 && nsec < kNsPerSecond; }

// The division truncates toward zero, so a negative remainder is moved up: -1 ns becomes -1 s plus
// 999999999 ns.
void SplitNs(int64_t ns, int64_t* sec, int64_t* nsec) {
    *sec = ns / kNsPerSecond;
    *nsec = ns % kNsPerSecond;
    if (*nsec < 0) {
        *nsec += kNsPerSecond;
        *sec -= 1;
    }
}

void FillTimezone(void* tz) {
    // The obsolete timezone argument: the host's answer, as before.
    if (tz == nullptr) return;
    GettimeofdayFn real = TIDESIM_REAL(GettimeofdayFn, gettimeofday);
    // A null timeval asks the host only for the timezone.
    if (real != nullptr) real(nullptr, tz);
}

// Relative or absolute sleep on a virtual clock; returns 0 or an error number.
int SleepOn(clockid_t clock, int flags, int64_t ns, int64_t* leftNs) {
    // An absolute sleep returns its error number directly; a relative one reports failure through
    // errno, which is returned here.
    if (flags & TIMER_ABSTIME) return tidesim::VirtualSleepUntilNs(clock, ns);
    if (tidesim::VirtualSleepNs(ns, true, leftNs)) return 0;
    return errno;
}

}  // namespace

extern "C" {

int gettimeofday(struct timeval* tv, void* tz) noexcept {
    if (!IsNull(tv)) {
        // The time is truncated to microseconds: 1500000123456 ns gives 1500000123 us, so tv_sec
        // 1500 and tv_usec 123.
        int64_t us = tidesim::VirtualRealtimeNs() / 1000;
        tv->tv_sec = static_cast<time_t>(us / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    }
    FillTimezone(tz);
    return 0;
}

int __gettimeofday64(Timeval64* tv, void* tz) {
    if (tv != nullptr) {
        int64_t us = tidesim::VirtualRealtimeNs() / 1000;
        tv->tv_sec = us / 1000000;
        tv->tv_usec = us % 1000000;
    }
    FillTimezone(tz);
    return 0;
}

time_t time(time_t* out) noexcept {
    time_t now = static_cast<time_t>(tidesim::VirtualRealtimeNs() / kNsPerSecond);
    if (out != nullptr) *out = now;
    return now;
}

int64_t __time64(int64_t* out) {
    int64_t now = tidesim::VirtualRealtimeNs() / kNsPerSecond;
    if (out != nullptr) *out = now;
    return now;
}

int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
    int64_t ns = 0;
    // The clock is checked before `ts`, so an unknown clock fails even when `ts` is null.
    if (!tidesim::VirtualClockNs(clock, &ns)) return -1;
    if (IsNull(ts)) {
        errno = EFAULT;
        return -1;
    }
    int64_t sec, nsec;
    SplitNs(ns, &sec, &nsec);
    ts->tv_sec = static_cast<time_t>(sec);
    ts->tv_nsec = static_cast<long>(nsec);
    return 0;
}

int __clock_gettime64(clockid_t clock, Timespec64* ts) {
    int64_t ns = 0;
    if (!tidesim::VirtualClockNs(clock, &ns)) return -1;
    if (ts == nullptr) {
        errno = EFAULT;
        return -1;
    }
    int64_t sec, nsec;
    SplitNs(ns, &sec, &nsec);
    ts->tv_sec = sec;
    ts->tv_nsec = static_cast<int32_t>(nsec);
    ts->padding = 0;
    return 0;
}

unsigned int sleep(unsigned int seconds) {
    int64_t left = 0;
    // Even UINT_MAX seconds, about 4.29e18 ns, fits in int64_t.
    if (tidesim::VirtualSleepNs(static_cast<int64_t>(seconds) * kNsPerSecond, true, &left)) return 0;
    // The time left is rounded to the nearest second, so 2.4 s left returns 2 and 2.5 s returns 3.
    return static_cast<unsigned int>((left + kNsPerSecond / 2) / kNsPerSecond);
}

int usleep(useconds_t us) {
    // There is no remainder to report; on failure, errno is whatever the virtual sleep left.
    return tidesim::VirtualSleepNs(static_cast<int64_t>(us) * 1000, true, nullptr) ? 0 : -1;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (req == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!ValidRequest(req->tv_sec, req->tv_nsec)) {
        errno = EINVAL;
        return -1;
    }
    int64_t left = 0;
    int64_t ns = static_cast<int64_t>(req->tv_sec) * kNsPerSecond + req->tv_nsec;
    if (tidesim::VirtualSleepNs(ns, true, &left)) return 0;
    // The remaining time is written only when the sleep was interrupted, not on any other error.
    if (rem != nullptr && errno == EINTR) {
        rem->tv_sec = static_cast<time_t>(left / kNsPerSecond);
        rem->tv_nsec = static_cast<long>(left % kNsPerSecond);
    }
    return -1;
}

int __nanosleep64(const Timespec64* req, Timespec64* rem) {
    if (req == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!ValidRequest(req->tv_sec, req->tv_nsec)) {
        errno = EINVAL;
        return -1;
    }
    int64_t left = 0;
    if (tidesim::VirtualSleepNs(req->tv_sec * kNsPerSecond + req->tv_nsec, true, &left)) return 0;
    if (rem != nullptr && errno == EINTR) {
        rem->tv_sec = left / kNsPerSecond;
        rem->tv_nsec = static_cast<int32_t>(left % kNsPerSecond);
        rem->padding = 0;
    }
    return -1;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    // Clocks that are not virtual, such as the CPU-time clocks, sleep on the host.
    if (!tidesim::IsVirtualClock(clock)) {
        ClockNanosleepFn real = TIDESIM_REAL(ClockNanosleepFn, clock_nanosleep);
        return real ? real(clock, flags, req, rem) : ENOSYS;
    }
    // Like clock_nanosleep itself, failures are returned as an error number, and errno is not set.
    if (req == nullptr) return EFAULT;
    if (!ValidRequest(req->tv_sec, req->tv_nsec)) return EINVAL;
    int64_t left = 0;
    int64_t ns = static_cast<int64_t>(req->tv_sec) * kNsPerSecond + req->tv_nsec;
    int rc = SleepOn(clock, flags, ns, &left);
    // An absolute sleep leaves `rem` untouched, since waiting again for the same deadline needs no
    // remainder.
    if (rc == EINTR && rem != nullptr && !(flags & TIMER_ABSTIME)) {
        rem->tv_sec = static_cast<time_t>(left / kNsPerSecond);
        rem->tv_nsec = static_cast<long>(left % kNsPerSecond);
    }
    return rc;
}

int __clock_nanosleep_time64(clockid_t clock, int flags, const Timespec64* req, Timespec64* rem) {
    if (!tidesim::IsVirtualClock(clock)) {
        using Fn = int (*)(clockid_t, int, const Timespec64*, Timespec64*);
        // The host's 64-bit entry point handles clocks that are not virtual; ENOSYS is returned
        // when it cannot be found.
        Fn real = TIDESIM_REAL(Fn, __clock_nanosleep_time64);
        return real ? real(clock, flags, req, rem) : ENOSYS;
    }
    if (req == nullptr) return EFAULT;
    if (!ValidRequest(req->tv_sec, req->tv_nsec)) return EINVAL;
    int64_t left = 0;
    int rc = SleepOn(clock, flags, req->tv_sec * kNsPerSecond + req->tv_nsec, &left);
    if (rc == EINTR && rem != nullptr && !(flags & TIMER_ABSTIME)) {
        rem->tv_sec = left / kNsPerSecond;
        rem->tv_nsec = static_cast<int32_t>(left % kNsPerSecond);
        rem->padding = 0;
    }
    return rc;
}

}  // extern "C"
