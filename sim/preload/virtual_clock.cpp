#include "virtual_clock.h"

#include <errno.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "race_annotations.h"
#include "real_calls.h"
#include "sim_core.h"

namespace tidesim {
namespace {

using ClockGettimeFn = int (*)(clockid_t, struct timespec*);
using ClockNanosleepFn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);

// The clock state is read by every thread on every clock call and written only
// when the speed changes, so it is a sequence lock over atomics: readers never
// wait on a lock, and a reader that overlaps a change reads again.
std::atomic<uint32_t> gSequence{0};
std::atomic<int64_t> gBaseHostNs{0};     // host monotonic time of the last change
std::atomic<int64_t> gBaseElapsedNs{0};  // virtual time elapsed since the origin at that moment
std::atomic<double> gSpeed{1.0};
std::atomic<int64_t> gOriginMonoNs{0};
std::atomic<int64_t> gOriginRealNs{0};
std::atomic<int64_t> gBootOffsetNs{0};   // CLOCK_BOOTTIME - CLOCK_MONOTONIC
std::atomic<int64_t> gTaiOffsetNs{0};    // CLOCK_TAI - CLOCK_REALTIME
std::atomic<bool> gReady{false};
std::once_flag gInitOnce;
std::mutex gChangeLock;  // serialises writers only

constexpr int64_t kNsPerSecond = 1000000000;

int64_t ToNs(const struct timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

bool ParseClock(const char* text, int64_t* originMono, int64_t* originReal, int64_t* baseHost,
                int64_t* baseElapsed, double* speed) {
    if (text == nullptr) return false;
    long long v[4];
    double s = 0;
    if (sscanf(text, "%lld,%lld,%lld,%lld,%lf", &v[0], &v[1], &v[2], &v[3], &s) != 5) return false;
    if (!(s > 0) || !std::isfinite(s)) return false;
    *originMono = v[0];
    *originReal = v[1];
    *baseHost = v[2];
    *baseElapsed = v[3];
    *speed = s;
    return true;
}

double SpeedFromEnvironment() {
    const char* text = getenv(kSpeedVariable);
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    double s = strtod(text, &end);
    return (end != text && s > 0 && std::isfinite(s)) ? s : 1.0;
}

void AnnotateClockState() {
    TIDESIM_SHARED_ATOMIC(gSequence);
    TIDESIM_SHARED_ATOMIC(gBaseHostNs);
    TIDESIM_SHARED_ATOMIC(gBaseElapsedNs);
    TIDESIM_SHARED_ATOMIC(gSpeed);
    TIDESIM_SHARED_ATOMIC(gOriginMonoNs);
    TIDESIM_SHARED_ATOMIC(gOriginRealNs);
    TIDESIM_SHARED_ATOMIC(gBootOffsetNs);
    TIDESIM_SHARED_ATOMIC(gTaiOffsetNs);
}

void Init() {
    AnnotateClockState();
    int64_t mono = HostNs(CLOCK_MONOTONIC);
    int64_t real = HostNs(CLOCK_REALTIME);
    int64_t originMono = mono, originReal = real, baseHost = mono, baseElapsed = 0;
    double speed = 1.0;
    if (!ParseClock(getenv(kClockVariable), &originMono, &originReal, &baseHost, &baseElapsed,
                    &speed)) {
        originMono = baseHost = mono;
        originReal = real;
        baseElapsed = 0;
        speed = SpeedFromEnvironment();
    }
    gOriginMonoNs.store(originMono);
    gOriginRealNs.store(originReal);
    gBaseHostNs.store(baseHost);
    gBaseElapsedNs.store(baseElapsed);
    gSpeed.store(speed);
    gBootOffsetNs.store(HostNs(CLOCK_BOOTTIME) - HostNs(CLOCK_MONOTONIC));
    gTaiOffsetNs.store(HostNs(CLOCK_TAI) - HostNs(CLOCK_REALTIME));
    gReady.store(true, std::memory_order_release);
}

void EnsureInit() {
    TIDESIM_SHARED_ATOMIC(gReady);
    if (!gReady.load(std::memory_order_acquire)) std::call_once(gInitOnce, Init);
}

int64_t Scale(int64_t hostNs, double speed) {
    return static_cast<int64_t>(std::llround(static_cast<double>(hostNs) * speed));
}

// Virtual nanoseconds elapsed since the origin, and the speed they were read at.
int64_t VirtualElapsedNs(double* speedOut = nullptr) {
    EnsureInit();
    for (;;) {
        uint32_t before = gSequence.load();
        if (before & 1) continue;  // a change is being written
        int64_t baseHost = gBaseHostNs.load();
        int64_t baseElapsed = gBaseElapsedNs.load();
        double speed = gSpeed.load();
        int64_t now = HostNs(CLOCK_MONOTONIC);
        if (gSequence.load() != before) continue;
        if (speedOut != nullptr) *speedOut = speed;
        return baseElapsed + Scale(now - baseHost, speed);
    }
}

void WriteEnvironment() {
    char buf[160];
    snprintf(buf, sizeof buf, "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%.17g",
             gOriginMonoNs.load(), gOriginRealNs.load(), gBaseHostNs.load(), gBaseElapsedNs.load(),
             gSpeed.load());
    setenv(kClockVariable, buf, 1);
    char speed[40];
    snprintf(speed, sizeof speed, "%.17g", gSpeed.load());
    setenv(kSpeedVariable, speed, 1);
}

struct timespec ToTimespec(int64_t ns) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return ts;
}

}  // namespace

int64_t HostNs(clockid_t clock) {
    struct timespec ts{};
    ClockGettimeFn real = TIDESIM_REAL(ClockGettimeFn, clock_gettime);
    if (real == nullptr || real(clock, &ts) != 0) return 0;
    return ToNs(ts);
}

bool IsVirtualClock(clockid_t clock) {
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_BOOTTIME:
        case CLOCK_TAI:
            return true;
        default:
            return false;
    }
}

bool VirtualClockNs(clockid_t clock, int64_t* ns) {
    if (!IsVirtualClock(clock)) {
        struct timespec ts{};
        ClockGettimeFn real = TIDESIM_REAL(ClockGettimeFn, clock_gettime);
        if (real == nullptr) {
            errno = ENOSYS;
            return false;
        }
        if (real(clock, &ts) != 0) return false;
        *ns = ToNs(ts);
        return true;
    }
    int64_t elapsed = VirtualElapsedNs();
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_REALTIME_COARSE:
            *ns = gOriginRealNs.load() + elapsed;
            break;
        case CLOCK_TAI:
            *ns = gOriginRealNs.load() + elapsed + gTaiOffsetNs.load();
            break;
        case CLOCK_BOOTTIME:
            *ns = gOriginMonoNs.load() + elapsed + gBootOffsetNs.load();
            break;
        default:
            *ns = gOriginMonoNs.load() + elapsed;
            break;
    }
    return true;
}

int64_t VirtualRealtimeNs() {
    int64_t ns = 0;
    VirtualClockNs(CLOCK_REALTIME, &ns);
    return ns;
}

double ClockSpeed() {
    EnsureInit();
    return gSpeed.load();
}

void SetClockSpeed(double speed) {
    if (!(speed > 0) || !std::isfinite(speed)) return;
    EnsureInit();
    std::lock_guard<std::mutex> lock(gChangeLock);
    AnnotateClockState();
    gSequence.fetch_add(1);  // odd: readers wait
    int64_t now = HostNs(CLOCK_MONOTONIC);
    int64_t elapsed = gBaseElapsedNs.load() + Scale(now - gBaseHostNs.load(), gSpeed.load());
    gBaseHostNs.store(now);
    gBaseElapsedNs.store(elapsed);
    gSpeed.store(speed);
    gSequence.fetch_add(1);  // even again
    WriteEnvironment();
}

bool VirtualSleepNs(int64_t ns, bool interruptible, int64_t* leftNs) {
    if (leftNs != nullptr) *leftNs = 0;
    if (ns <= 0) return true;
    ClockNanosleepFn real = TIDESIM_REAL(ClockNanosleepFn, clock_nanosleep);
    if (real == nullptr) {
        errno = ENOSYS;
        return false;
    }
    // Sleep towards a virtual deadline, so that a speed change during the
    // sleep shortens or lengthens what is left of it.
    int64_t deadline = VirtualElapsedNs() + ns;
    for (;;) {
        double speed = 1.0;
        int64_t left = deadline - VirtualElapsedNs(&speed);
        if (left <= 0) return true;
        int64_t hostNs = static_cast<int64_t>(std::ceil(static_cast<double>(left) / speed));
        if (hostNs < 1) hostNs = 1;
        struct timespec req = ToTimespec(hostNs);
        int rc = real(CLOCK_MONOTONIC, 0, &req, nullptr);
        if (rc == EINTR && interruptible) {
            int64_t rest = deadline - VirtualElapsedNs();
            if (leftNs != nullptr) *leftNs = rest > 0 ? rest : 0;
            errno = EINTR;
            return false;
        }
        if (rc != 0 && rc != EINTR) {
            errno = rc;
            return false;
        }
    }
}

int VirtualSleepUntilNs(clockid_t clock, int64_t targetNs) {
    int64_t now = 0;
    if (!VirtualClockNs(clock, &now)) return errno;
    int64_t left = 0;
    if (VirtualSleepNs(targetNs - now, true, &left)) return 0;
    return errno;
}

void FormatFreshClock(double speed, char* buf, size_t length) {
    int64_t mono = HostNs(CLOCK_MONOTONIC);
    int64_t real = HostNs(CLOCK_REALTIME);
    snprintf(buf, length, "%" PRId64 ",%" PRId64 ",%" PRId64 ",0,%.17g", mono, real, mono, speed);
}

// ---- The clock seam of the device model. ----

int64_t VirtualNowUs() { return VirtualRealtimeNs() / 1000; }

void VirtualSleepUs(int64_t us) { VirtualSleepNs(us * 1000, false, nullptr); }

}  // namespace tidesim
