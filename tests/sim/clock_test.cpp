// The virtual clock inside a program run by tidesim at speed 50: sleeps take
// 1/50 of their time on the host, every time reading agrees with the others,
// across threads and with child processes, and speed changes keep it continuous.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"
#include "subprocess.h"
#include "virtual_clock.h"

namespace {

constexpr double kSpeed = 50.0;

// The host's monotonic clock, straight from the kernel (never interposed).
int64_t HostUs() {
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t VirtualUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t ClockUs(clockid_t clock) {
    struct timespec ts;
    EXPECT_EQ(clock_gettime(clock, &ts), 0);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void BusyHostUs(int64_t us) {
    int64_t end = HostUs() + us;
    while (HostUs() < end) {
    }
}

// The host time, the virtual time and the stalls left out so far, read
// together: a stall published between the readings (by the virtual reading
// or by the ticker) shows as a change of the stalls, and the three are read
// again. Any stall the clock leaves out between two such readings then lies
// inside their host interval, however a busy host schedules the thread.
struct ClockReading {
    int64_t hostUs, virtualUs, stalledUs;
};
ClockReading ReadClocks() {
    for (;;) {
        int64_t stalledBefore = SimStalledUs();
        ClockReading r{HostUs(), VirtualUs(), SimStalledUs()};
        if (r.stalledUs == stalledBefore) return r;
    }
}

// Host time in which the process ran between two readings.
int64_t RanUs(const ClockReading& from, const ClockReading& to) {
    return to.hostUs - from.hostUs - (to.stalledUs - from.stalledUs);
}

// Virtual time over host time across 40 ms of busy host time, leaving out
// the host stalls of the whole process that the clock does not count.
double MeasuredSpeed() {
    usleep(1000);  // the stall ticker runs from the first sleep on
    ClockReading r0 = ReadClocks();
    BusyHostUs(40000);
    ClockReading r1 = ReadClocks();
    return static_cast<double>(r1.virtualUs - r0.virtualUs) / static_cast<double>(RanUs(r0, r1));
}

class ClockTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim";
        SimSetSpeed(kSpeed);
    }
    void TearDown() override { SimSetSpeed(kSpeed); }
};

TEST_F(ClockTest, TwoSecondSleepsTakeAFiftiethOnTheHost) {
    struct Case {
        const char* name;
        std::function<void()> sleep2s;
    } cases[] = {
        {"sleep", [] { EXPECT_EQ(sleep(2), 0u); }},
        {"usleep", [] { EXPECT_EQ(usleep(2000000), 0); }},
        {"nanosleep", [] {
             struct timespec req = {2, 0};
             EXPECT_EQ(nanosleep(&req, nullptr), 0);
         }},
        {"clock_nanosleep relative", [] {
             struct timespec req = {1, 999999999};
             EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &req, nullptr), 0);
         }},
        {"clock_nanosleep absolute", [] {
             struct timespec target;
             clock_gettime(CLOCK_REALTIME, &target);
             target.tv_sec += 2;
             EXPECT_EQ(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &target, nullptr), 0);
         }},
        {"sleep_for", [] { std::this_thread::sleep_for(std::chrono::seconds(2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every try sleeps at least its time, at the speed of the clock and
        // not at the host's pace. How much more it takes is the host's
        // wake-up delay times the speed: a busy host may delay any one try by
        // tens of milliseconds (seconds of virtual time), but a sleep that
        // asks for too much overshoots on every try.
        int64_t leastMs = INT64_MAX, leastHostMs = INT64_MAX;
        for (int attempt = 0; attempt < 5 && (leastMs >= 4000 || leastHostMs >= 2000); ++attempt) {
            int64_t host0 = HostUs(), virtual0 = VirtualUs();
            c.sleep2s();
            int64_t hostMs = (HostUs() - host0) / 1000;
            int64_t virtualMs = (VirtualUs() - virtual0) / 1000;
            EXPECT_GE(virtualMs, 1999);
            EXPECT_GE(hostMs, 39) << "ran faster than the speed";
            leastMs = std::min(leastMs, virtualMs);
            leastHostMs = std::min(leastHostMs, hostMs);
        }
        EXPECT_LT(leastMs, 4000) << "slept far too long on every try";
        EXPECT_LT(leastHostMs, 2000) << "the sleep was not sped up on any try";
    }
}

TEST_F(ClockTest, VirtualTimeRunsAtTheSpeed) {
    EXPECT_DOUBLE_EQ(SimSpeed(), kSpeed);
    EXPECT_NEAR(MeasuredSpeed(), kSpeed, kSpeed * 0.1);
}

TEST_F(ClockTest, AStallOfTheWholeProcessIsLeftOutOfVirtualTime) {
    // Stop the whole process for 300 ms of host time, as an overloaded host
    // or virtual machine would, and let a child wake it.
    usleep(1000);  // the stall ticker runs from the first sleep on
    pid_t self = getpid();
    ClockReading r0 = ReadClocks();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct timespec pause = {0, 300000000};
        syscall(SYS_nanosleep, &pause, nullptr);  // host time, not the simulator's
        kill(self, SIGCONT);
        _exit(0);
    }
    kill(self, SIGSTOP);
    waitpid(child, nullptr, 0);
    usleep(1000);
    ClockReading r1 = ReadClocks();
    ASSERT_GE(r1.hostUs - r0.hostUs, 290000);
    EXPECT_GE(r1.stalledUs - r0.stalledUs, 250000) << "the stop was not taken for a stall";
    // 300 ms at speed 50 would be 15 s; only the host time in which the
    // process ran counts, however long a busy host kept it waiting for the
    // child around the stop. A reading may lag the host by up to a grain of
    // the stall account, hence the millisecond.
    int64_t ranUs = RanUs(r0, r1);
    EXPECT_LE(r1.virtualUs - r0.virtualUs, static_cast<int64_t>((ranUs + 1000) * kSpeed))
        << "ran " << ranUs << " us of " << r1.hostUs - r0.hostUs << " us on the host";
}

// Stops the whole process `times` times for `stopMs` of host time, `gapMs`
// apart, from a child process, as an overloaded host or virtual machine
// would; returns the child (wait for it).
pid_t StopRepeatedly(int times, int stopMs, int gapMs) {
    pid_t self = getpid();
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < times; ++i) {
            struct timespec gap = {0, gapMs * 1000000L}, stop = {0, stopMs * 1000000L};
            syscall(SYS_nanosleep, &gap, nullptr);  // host time, not the simulator's
            kill(self, SIGSTOP);
            syscall(SYS_nanosleep, &stop, nullptr);
            kill(self, SIGCONT);
        }
        _exit(0);
    }
    return child;
}

TEST_F(ClockTest, SleepsNeverTakeLessThanAskedWhileStallsAreLeftOut) {
    // Threads sleep back to back, in every form, while the process is
    // stopped again and again: the stops are left out of virtual time while
    // the sleeps run, and still every sleep takes at least what it asked for,
    // and no reading of any thread comes before one that happened earlier.
    usleep(1000);  // the stall ticker runs from the first sleep on
    int64_t stalled0 = SimStalledUs();
    std::atomic<bool> stopping{true};
    std::atomic<int> shortSleeps{0}, backwards{0}, sleeps{0};
    std::mutex order;  // held over each reading, so that the readings have an order
    int64_t latest = 0;
    auto read = [&] {
        std::lock_guard<std::mutex> hold(order);
        int64_t reading = VirtualUs();
        if (reading < latest) backwards.fetch_add(1);
        latest = std::max(latest, reading);
        return reading;
    };
    std::vector<std::thread> sleepers;
    for (int t = 0; t < 4; ++t) {
        sleepers.emplace_back([&, t] {
            for (int i = 0; stopping.load(); ++i) {
                int64_t askedUs = 50000 * (1 + (i + t) % 6);  // 1-6 ms of host time at speed 50
                int64_t before = read();
                switch ((i + t) % 3) {
                    case 0: usleep(static_cast<useconds_t>(askedUs)); break;
                    case 1: {
                        struct timespec req = {0, static_cast<long>(askedUs * 1000)};
                        nanosleep(&req, nullptr);
                        break;
                    }
                    default: {
                        struct timespec target;
                        clock_gettime(CLOCK_MONOTONIC, &target);
                        int64_t ns = target.tv_nsec + askedUs * 1000;
                        target.tv_sec += static_cast<time_t>(ns / 1000000000);
                        target.tv_nsec = static_cast<long>(ns % 1000000000);
                        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
                        break;
                    }
                }
                int64_t after = read();
                if (after - before < askedUs) shortSleeps.fetch_add(1);
                sleeps.fetch_add(1);
            }
        });
    }
    pid_t child = StopRepeatedly(5, 30, 15);
    waitpid(child, nullptr, 0);
    stopping.store(false);
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(shortSleeps.load(), 0) << "of " << sleeps.load() << " sleeps";
    EXPECT_EQ(backwards.load(), 0);
    // Each 30 ms stop is left out but for a tick: the sleeps above ran while
    // stalls were counted.
    EXPECT_GE(SimStalledUs() - stalled0, 5 * 25000);
}

TEST_F(ClockTest, ReadingsLeaveTheSharedStallAccountAlone) {
    // Every process of the launch shares one stall account; readings only
    // read it, and a new snapshot is written at most once per grain of host
    // time (and per tick of the stall ticker), however many threads read.
    const char* fdText = getenv("TIDESIM_CLOCK_FD");
    ASSERT_NE(fdText, nullptr);
    void* page = mmap(nullptr, sizeof(tidesim::StallAccount), PROT_READ, MAP_SHARED, atoi(fdText), 0);
    ASSERT_NE(page, MAP_FAILED);
    const auto* account = static_cast<const tidesim::StallAccount*>(page);
    ASSERT_EQ(account->magic, tidesim::kStallAccountMagic);
    uint32_t generation0 = account->generation.load();
    int64_t host0 = HostUs();
    std::atomic<long> readings{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                struct timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
            }
            readings.fetch_add(50000);
        });
    }
    for (auto& t : readers) t.join();
    int64_t hostUs = HostUs() - host0;
    uint32_t written = account->generation.load() - generation0;
    munmap(page, sizeof(tidesim::StallAccount));
    EXPECT_LE(written, hostUs / 100 + 10) << readings.load() << " readings in " << hostUs << " us";
}

TEST_F(ClockTest, EveryReadingAgrees) {
    using Time64Fn = int (*)(clockid_t, void*);
    auto clockGettime64 = reinterpret_cast<Time64Fn>(dlsym(RTLD_DEFAULT, "__clock_gettime64"));
    for (int i = 0; i < 100; ++i) {
        int64_t a = VirtualUs();
        int64_t b = ClockUs(CLOCK_REALTIME);
        time_t seconds = time(nullptr);
        int64_t c = VirtualUs();
        EXPECT_LE(a, b);
        EXPECT_LE(b, c);
        EXPECT_GE(static_cast<int64_t>(seconds), a / 1000000);
        EXPECT_LE(static_cast<int64_t>(seconds), c / 1000000);
        if (clockGettime64 != nullptr) {
            struct {
                int64_t sec;
                int32_t nsec, pad;
            } ts64;
            ASSERT_EQ(clockGettime64(CLOCK_REALTIME, &ts64), 0);
            int64_t d = ts64.sec * 1000000 + ts64.nsec / 1000;
            int64_t e = VirtualUs();
            EXPECT_LE(c, d);
            EXPECT_LE(d, e);
        }
    }
    // The monotonic clock advances with the time of day.
    // Each monotonic reading lies between two of the time of day, so that a
    // host delay between the readings cannot be taken for a difference.
    int64_t r0 = VirtualUs(), m0 = ClockUs(CLOCK_MONOTONIC), r0after = VirtualUs();
    usleep(500000);
    int64_t r1 = VirtualUs(), m1 = ClockUs(CLOCK_MONOTONIC), r1after = VirtualUs();
    EXPECT_GE(m1 - m0, 500000);
    EXPECT_GE(m1 - m0, r1 - r0after - 2);  // each reading truncated to the microsecond
    EXPECT_LE(m1 - m0, r1after - r0 + 2);
}

TEST_F(ClockTest, ReadingsNeverRunBackwardsAcrossThreads) {
    std::mutex lock;
    int64_t lastReal = 0, lastMono = 0;
    std::atomic<int> backwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<std::mutex> hold(lock);
                int64_t real = VirtualUs();
                int64_t mono = ClockUs(CLOCK_MONOTONIC);
                if (real < lastReal || mono < lastMono) backwards.fetch_add(1);
                lastReal = real;
                lastMono = mono;
            }
        });
    }
    std::thread changer([] {
        for (int i = 0; i < 20; ++i) {
            SimSetSpeed(i % 2 ? 10.0 : kSpeed);
            std::this_thread::yield();
        }
    });
    for (auto& t : threads) t.join();
    changer.join();
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(ClockTest, SpeedChangeKeepsTimeContinuous) {
    int64_t host0 = HostUs();
    int64_t before = VirtualUs();
    SimSetSpeed(5.0);
    int64_t after = VirtualUs();
    int64_t host1 = HostUs();
    EXPECT_DOUBLE_EQ(SimSpeed(), 5.0);
    EXPECT_GE(after, before);
    // Across the change, virtual time moves at most as the faster speed
    // takes it over the host time between the readings (and a grain).
    EXPECT_LE(after - before, static_cast<int64_t>((host1 - host0 + 1000) * kSpeed))
        << "virtual time jumped at the change";
    EXPECT_NEAR(MeasuredSpeed(), 5.0, 0.5);
}

TEST_F(ClockTest, ChildProcessesShareTheClock) {
    for (double speed : {kSpeed, 3.0}) {
        SCOPED_TRACE(speed);
        SimSetSpeed(speed);
        usleep(200000);  // let virtual time run ahead of the host's
        int64_t before = VirtualUs();
        ProgramRun run = RunProgram({TIDESIM_PROBE, "time"});
        int64_t after = VirtualUs();
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        ASSERT_EQ(run.out.rfind("time us=", 0), 0u) << run.out;
        int64_t child = std::stoll(run.out.substr(8));
        EXPECT_GE(child, before);
        EXPECT_LE(child, after);
    }
}

void NoteSignal(int) {}

// True when thread `tid` of this process is blocked (state S in /proc), or
// when /proc cannot tell (the caller then goes on rather than wait forever).
bool ThreadIsBlocked(pid_t tid) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return true;
    char line[512] = {};
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = '\0';
    const char* nameEnd = strrchr(line, ')');  // the thread name may hold anything
    return nameEnd == nullptr || (nameEnd[1] == ' ' && nameEnd[2] == 'S');
}

TEST_F(ClockTest, InterruptedSleepReportsTheVirtualTimeLeft) {
    struct sigaction action = {};
    action.sa_handler = NoteSignal;  // no SA_RESTART: the sleep ends early
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    pthread_t sleeper = pthread_self();
    pid_t sleeperTid = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> aboutToSleep{false};
    // The waker signals half a second of virtual time after it has seen the
    // sleeper blocked, so the sleep has run at least that long when it ends,
    // however late a busy host runs either thread.
    std::thread waker([&] {
        struct timespec poll = {0, 100000};  // host time, not the simulator's
        while (!aboutToSleep.load() || !ThreadIsBlocked(sleeperTid)) syscall(SYS_nanosleep, &poll, nullptr);
        usleep(500000);  // 10 ms on the host
        pthread_kill(sleeper, SIGUSR1);
    });
    constexpr int64_t kAskedUs = 600000000;  // ten minutes: the signal always comes first
    struct timespec req = {kAskedUs / 1000000, 0}, rem = {0, 0};
    int64_t before = VirtualUs();
    aboutToSleep.store(true);
    errno = 0;
    int rc = nanosleep(&req, &rem);
    int err = errno;
    int64_t after = VirtualUs();
    waker.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EINTR);
    int64_t remUs = static_cast<int64_t>(rem.tv_sec) * 1000000 + rem.tv_nsec / 1000;
    // What is left is the virtual time asked for less the virtual time slept:
    // the sleep ran at least the waker's half second and at most the time
    // between the readings around it.
    EXPECT_LE(remUs, kAskedUs - 500000) << "slept " << after - before << " us";
    EXPECT_GE(remUs, kAskedUs - (after - before) - 1) << "slept " << after - before << " us";
}

TEST_F(ClockTest, BadSleepRequestsAreRefused) {
    struct timespec bad = {0, 1000000000};
    errno = 0;
    EXPECT_EQ(nanosleep(&bad, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    struct timespec negative = {-1, 0};
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &negative, nullptr), EINVAL);
    // CPU-time clocks are the host's own.
    struct timespec cpu;
    EXPECT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu), 0);
    EXPECT_LT(cpu.tv_sec, 3600);
}

}  // namespace
