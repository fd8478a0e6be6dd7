#include "virtual_clock.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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
std::atomic<int64_t> gBaseElapsedNs{0};  // virtual time elapsed since the origin at that moment
std::atomic<double> gSpeed{1.0};
std::atomic<int64_t> gOriginMonoNs{0};
std::atomic<int64_t> gOriginRealNs{0};
std::atomic<int64_t> gBootOffsetNs{0};   // CLOCK_BOOTTIME - CLOCK_MONOTONIC
std::atomic<int64_t> gTaiOffsetNs{0};    // CLOCK_TAI - CLOCK_REALTIME
std::atomic<bool> gReady{false};
// The stall account of one launch: host time in which no process of the
// launch ran (the virtual machine or the host did not run it), left out of
// virtual time; see ReadHost. The launcher shares it with every process
// it starts through a memory file (TIDESIM_CLOCK_FD), so that they agree.
constinit StallAccount gLocalStalls;
constinit std::atomic<StallAccount*> gStalls{&gLocalStalls};
std::atomic<int64_t> gBaseActiveNs{0};  // host time less stalls (see ReadHost) at the last change
// The host time and stalls of the last change, for processes started later
// (TIDESIM_CLOCK): a process without the shared account counts its own
// stalls from there.
std::atomic<int64_t> gBaseHostNs{0};
std::atomic<int64_t> gBaseStalledNs{0};
std::atomic<pid_t> gPid{0};             // this process (getpid is a system call)
std::atomic<pid_t> gTickerPid{0};       // the process whose stall ticker runs
std::atomic<bool> gWriting{false};      // a thread of this process writes a snapshot
std::once_flag gInitOnce;
std::mutex gChangeLock;  // serialises writers only

constexpr int64_t kNsPerSecond = 1000000000;

int64_t ToNs(const struct timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

bool ParseClock(const char* text, int64_t* originMono, int64_t* originReal, int64_t* baseHost,
                int64_t* baseElapsed, double* speed, int64_t* baseStalled) {
    if (text == nullptr) return false;
    long long v[4];
    long long stalled = 0;
    double s = 0;
    int n = sscanf(text, "%lld,%lld,%lld,%lld,%lf,%lld", &v[0], &v[1], &v[2], &v[3], &s, &stalled);
    if (n != 5 && n != 6) return false;
    *baseStalled = stalled;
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

void AnnotateAccount(StallAccount* account) {
    TIDESIM_SHARED_ATOMIC(account->generation);
    TIDESIM_SHARED_ATOMIC(account->writer);
    for (StallSnapshot& slot : account->slots) {
        TIDESIM_SHARED_ATOMIC(slot.stalledNs);
        TIDESIM_SHARED_ATOMIC(slot.seenHostNs);
    }
}

void AnnotateClockState() {
    TIDESIM_SHARED_ATOMIC(gReady);
    TIDESIM_SHARED_ATOMIC(gSequence);
    TIDESIM_SHARED_ATOMIC(gBaseElapsedNs);
    TIDESIM_SHARED_ATOMIC(gSpeed);
    TIDESIM_SHARED_ATOMIC(gOriginMonoNs);
    TIDESIM_SHARED_ATOMIC(gOriginRealNs);
    TIDESIM_SHARED_ATOMIC(gBootOffsetNs);
    TIDESIM_SHARED_ATOMIC(gTaiOffsetNs);
    AnnotateAccount(&gLocalStalls);
    TIDESIM_SHARED_ATOMIC(gStalls);
    TIDESIM_SHARED_ATOMIC(gBaseActiveNs);
    TIDESIM_SHARED_ATOMIC(gBaseHostNs);
    TIDESIM_SHARED_ATOMIC(gBaseStalledNs);
    TIDESIM_SHARED_ATOMIC(gPid);
    TIDESIM_SHARED_ATOMIC(gTickerPid);
    TIDESIM_SHARED_ATOMIC(gWriting);
}

// The launch's shared stall account, or nullptr when the descriptor named by
// `fdText` is not one (a process started without the launcher, or one that
// closed it).
StallAccount* MapSharedStallAccount(const char* fdText) {
    if (fdText == nullptr) return nullptr;
    char* end = nullptr;
    long fd = strtol(fdText, &end, 10);
    if (end == fdText || *end != '\0' || fd < 0) return nullptr;
    void* page = mmap(nullptr, sizeof(StallAccount), PROT_READ | PROT_WRITE, MAP_SHARED,
                      static_cast<int>(fd), 0);
    if (page == MAP_FAILED) return nullptr;
    auto* account = static_cast<StallAccount*>(page);
    if (account->magic != kStallAccountMagic) {
        munmap(page, sizeof(StallAccount));
        return nullptr;
    }
    AnnotateAccount(account);
    return account;
}

// A forked child is another process, and no thread of it writes a snapshot
// (one of the parent may have been at the fork).
void ForgetWriterInChild() {
    gPid.store(getpid());
    gWriting.store(false);
}

void Init() {
    AnnotateClockState();
    int64_t mono = HostNs(CLOCK_MONOTONIC);
    int64_t real = HostNs(CLOCK_REALTIME);
    int64_t originMono = mono, originReal = real, baseHost = mono, baseElapsed = 0;
    double speed = 1.0;
    int64_t baseStalled = 0;
    if (!ParseClock(getenv(kClockVariable), &originMono, &originReal, &baseHost, &baseElapsed,
                    &speed, &baseStalled)) {
        originMono = baseHost = mono;
        originReal = real;
        baseElapsed = 0;
        baseStalled = 0;
        speed = SpeedFromEnvironment();
    }
    StallAccount* shared = MapSharedStallAccount(getenv(kClockFdVariable));
    if (shared != nullptr) {
        gStalls.store(shared);
    } else {
        baseStalled = 0;  // a fresh local account starts at zero
    }
    gBaseActiveNs.store(baseHost - baseStalled);
    gBaseHostNs.store(baseHost);
    gBaseStalledNs.store(baseStalled);
    gPid.store(getpid());
    pthread_atfork(nullptr, nullptr, ForgetWriterInChild);
    gOriginMonoNs.store(originMono);
    gOriginRealNs.store(originReal);
    gBaseElapsedNs.store(baseElapsed);
    gSpeed.store(speed);
    gBootOffsetNs.store(HostNs(CLOCK_BOOTTIME) - HostNs(CLOCK_MONOTONIC));
    gTaiOffsetNs.store(HostNs(CLOCK_TAI) - HostNs(CLOCK_REALTIME));
    gReady.store(true, std::memory_order_release);
}

inline void EnsureInit() {
    if (!gReady.load(std::memory_order_acquire)) std::call_once(gInitOnce, Init);
}

// Host nanoseconds at `speed` (truncated: monotonic, and cheaper than rounding).
inline int64_t Scale(int64_t hostNs, double speed) {
    return speed == 1.0 ? hostNs : static_cast<int64_t>(static_cast<double>(hostNs) * speed);
}

// A faster clock multiplies every host stall: when the virtual machine or the
// host does not run this process for 30 ms, a program at speed 4 would see
// 120 ms pass at once and miss a 0.1 s limit that real hardware keeps. A
// ticker thread looks at the host clock every millisecond; a gap in which no
// thread of the launch saw the clock at all, longer than kStallNs, is time in
// which nothing of it ran, and it is left out of virtual time. Gaps are only
// judged while the ticker runs in this process (not in a forked child
// without it), so an ordinary sleep is never taken for a stall.
//
// What a thread saw is published in the launch's stall account as a
// snapshot {stalled, seen}, and only when the current one is older than
// kGrainNs: a reading of the clock writes nothing shared otherwise. A
// reading takes the host time clamped to [seen, seen + kGrainNs]: every
// reading of a snapshot is at most seen + kGrainNs - stalled of active time,
// and the next snapshot starts at least there (a stall is left out up to a
// tick after its start, and kGrainNs <= kTickNs), so the clock never runs
// backwards, across threads and processes, without a shared maximum.
constexpr int64_t kTickNs = 1000000;
constexpr int64_t kStallNs = 3 * kTickNs;
constexpr int64_t kGrainNs = 250000;
static_assert(kGrainNs <= kTickNs, "a snapshot's readings end before the next one starts");

bool TickerRunning() {
    pid_t pid = gTickerPid.load(std::memory_order_relaxed);
    return pid != 0 && pid == gPid.load(std::memory_order_relaxed);
}

struct HostReading {
    int64_t hostNs;     // host monotonic time, clamped to the snapshot's grain
    int64_t stalledNs;  // host time left out so far
};

// The current snapshot of `account`; returns its generation.
uint32_t ReadSnapshot(const StallAccount* account, int64_t* stalled, int64_t* seen) {
    for (;;) {
        uint32_t generation = account->generation.load();
        const StallSnapshot& slot = account->slots[generation & 1];
        *stalled = slot.stalledNs.load();
        *seen = slot.seenHostNs.load();
        if (account->generation.load() == generation) return generation;
    }
}

// True when process `pid` no longer exists (it died writing a snapshot).
bool Gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Writes a new snapshot after `generation` when it is still the current one
// and older than a grain. Returns true when a newer snapshot than
// `generation` exists afterwards, false when another thread or process is
// writing one (the caller then keeps to the current one).
bool Publish(StallAccount* account, uint32_t generation) {
    if (gWriting.load(std::memory_order_relaxed) || gWriting.exchange(true)) return false;
    pid_t self = gPid.load(std::memory_order_relaxed);
    int32_t holder = 0;
    bool mine = account->writer.compare_exchange_strong(holder, self);
    // A writer that died, or this process before an exec, left its mark.
    if (!mine && (holder == self || Gone(holder)))
        mine = account->writer.compare_exchange_strong(holder, self);
    bool advanced = false;
    if (mine) {
        uint32_t current = account->generation.load();
        advanced = true;
        if (current == generation) {
            const StallSnapshot& old = account->slots[current & 1];
            int64_t stalled = old.stalledNs.load();
            int64_t seen = old.seenHostNs.load();
            int64_t now = HostNs(CLOCK_MONOTONIC);
            if (now > seen + kGrainNs) {
                if (seen != 0 && now - seen > kStallNs && TickerRunning()) stalled += now - seen - kTickNs;
                StallSnapshot& next = account->slots[(current + 1) & 1];
                next.stalledNs.store(stalled);
                next.seenHostNs.store(now);
                account->generation.store(current + 1);
            }
        }
        account->writer.store(0);
    }
    gWriting.store(false);
    return advanced;
}

// The host time now, as the clock counts it: clamped to the current
// snapshot's grain, with the stalls so far. Publishes a snapshot when the
// current one is stale.
HostReading ReadHost() {
    StallAccount* account = gStalls.load(std::memory_order_acquire);
    for (;;) {
        int64_t stalled, seen;
        uint32_t generation = ReadSnapshot(account, &stalled, &seen);
        int64_t now = HostNs(CLOCK_MONOTONIC);
        if (now > seen + kGrainNs) {
            if (Publish(account, generation)) continue;
            now = seen + kGrainNs;
        } else if (now < seen) {
            now = seen;
        }
        return HostReading{now, stalled};
    }
}

// Virtual nanoseconds elapsed since the origin, and the speed they were read at.
// Never runs backwards, across threads too.
int64_t VirtualElapsedNs(double* speedOut = nullptr) {
    EnsureInit();
    for (;;) {
        uint32_t before = gSequence.load();
        if (before & 1) continue;  // a change is being written
        int64_t baseActive = gBaseActiveNs.load();
        int64_t baseElapsed = gBaseElapsedNs.load();
        double speed = gSpeed.load();
        HostReading host = ReadHost();
        if (gSequence.load() != before) continue;
        if (speedOut != nullptr) *speedOut = speed;
        return baseElapsed + Scale(host.hostNs - host.stalledNs - baseActive, speed);
    }
}

// Moves the base to now: virtual time so far, stalls so far. Callers hold
// gChangeLock (or are the only thread, after a fork).
void RebaseLocked(double newSpeed) {
    gSequence.fetch_add(1);  // odd: readers wait
    HostReading host = ReadHost();
    int64_t active = host.hostNs - host.stalledNs;
    gBaseElapsedNs.store(gBaseElapsedNs.load() + Scale(active - gBaseActiveNs.load(), gSpeed.load()));
    gBaseActiveNs.store(active);
    gBaseHostNs.store(host.hostNs);
    gBaseStalledNs.store(host.stalledNs);
    gSpeed.store(newSpeed);
    gSequence.fetch_add(1);  // even again
}

void WriteEnvironment() {
    char buf[160];
    snprintf(buf, sizeof buf, "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%.17g,%" PRId64,
             gOriginMonoNs.load(), gOriginRealNs.load(), gBaseHostNs.load(), gBaseElapsedNs.load(),
             gSpeed.load(), gBaseStalledNs.load());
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
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) return;
    EnsureInit();
    std::lock_guard<std::mutex> lock(gChangeLock);
    AnnotateClockState();
    RebaseLocked(speed);
    WriteEnvironment();
}

namespace {

void* TickerMain(void*) {
    ClockNanosleepFn real = TIDESIM_REAL(ClockNanosleepFn, clock_nanosleep);
    struct timespec tick = ToTimespec(kTickNs);
    for (;;) {
        if (real != nullptr) real(CLOCK_MONOTONIC, 0, &tick, nullptr);
        ReadHost();  // the launch ran: a snapshot when the last is a grain old
    }
    return nullptr;
}

// A forked child has no ticker: it judges no stalls, and hands the clock as
// its parent last saw it to whatever it runs next.
void AfterForkInChild() {
    gTickerPid.store(0);
    // A change that another thread of the parent was writing at the fork will
    // never finish here.
    if (gSequence.load() & 1) gSequence.fetch_add(1);
    RebaseLocked(gSpeed.load());
    WriteEnvironment();
}

void StartTicker() {
    using PthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    PthreadCreateFn create = TIDESIM_REAL(PthreadCreateFn, pthread_create);
    if (create == nullptr) return;
    // The ticker takes no signal meant for the program.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    ReadHost();
    if (create(&thread, &attr, TickerMain, nullptr) == 0) {
        gTickerPid.store(getpid());
        pthread_atfork(nullptr, nullptr, AfterForkInChild);
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::once_flag gTickerOnce;
std::atomic<bool> gTickerStarted{false};  // (std::call_once writes thread-local state on every call)

}  // namespace

void EnsureStallTicker() {
    EnsureInit();
    if (gTickerStarted.load(std::memory_order_acquire)) return;
    std::call_once(gTickerOnce, StartTicker);
    TIDESIM_SHARED_ATOMIC(gTickerStarted);
    gTickerStarted.store(true, std::memory_order_release);
}

int64_t StalledHostNs() {
    EnsureInit();
    return ReadHost().stalledNs;
}

int CreateSharedStallAccount() {
    int fd = memfd_create("tidesim-clock", 0);  // inherited by the programs started
    if (fd < 0) return -1;
    if (ftruncate(fd, sizeof(StallAccount)) != 0) {
        close(fd);
        return -1;
    }
    void* page = mmap(nullptr, sizeof(StallAccount), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        close(fd);
        return -1;
    }
    auto* account = static_cast<StallAccount*>(page);
    account->generation.store(0);
    account->writer.store(0);
    for (StallSnapshot& slot : account->slots) {
        slot.stalledNs.store(0);
        slot.seenHostNs.store(0);
    }
    account->magic = kStallAccountMagic;
    munmap(page, sizeof(StallAccount));
    return fd;
}

bool VirtualSleepNs(int64_t ns, bool interruptible, int64_t* leftNs) {
    if (leftNs != nullptr) *leftNs = 0;
    if (ns <= 0) return true;
    EnsureStallTicker();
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

int64_t VirtualNowUs() {
    EnsureStallTicker();
    return VirtualRealtimeNs() / 1000;
}

void VirtualSleepUs(int64_t us) { VirtualSleepNs(us * 1000, false, nullptr); }

}  // namespace tidesim
