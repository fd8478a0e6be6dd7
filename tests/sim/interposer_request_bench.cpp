// Timing program for the simulator's request path (preload + model), run
// under tidesim on the sixteen-board rack:
//   tidesim --rack sim/racks/sixteen-boards.json -- interposer_request_bench [SECONDS | --quick]
// It prints four figures on standard output:
//   0. requests refused at once (unknown code): the interposer's own cost;
//   1. one thread issuing ReqGetFifoCnt back to back: cost of one request;
//   2. 128 threads polling FIFO counts without pause on 16 boards at once;
//   3. all 512 ports (16 boards x 32) looping 512-byte blocks at 921600 baud
//      at once, one thread per port with two blocks in flight (polling the
//      FIFO counts every millisecond): bytes moved against the line's limit,
//      per host second and per second of the simulator's clock (which leaves
//      out host stalls of the whole launch: those are shown too).
// Figures 1 to 3 run for SECONDS each (default 2): a number above 0 and at
// most 1000000, with nothing after it; anything else (nan, inf, "2s", "abc")
// is a bad command line. --quick, as the CTest check runs it, times 20000
// refused requests, runs figures 1 to 3 for 0.5 s each with 16 polling
// threads and two looping ports per board (32 threads): it shows only that
// the program still runs and prints its figures.
// The figures are not judged, but the program ends with status 1, with a line
// on standard error saying why (after the figure it concerns, when that was
// printed), when it could not measure: the device missing or short of boards
// (board 15 port 31 must answer), a request of an unknown code answered
// otherwise than ENOTTY, a FIFO poll of figure 1 or 2 failing or a figure
// without requests, and in figure 3 a baud rate that cannot be set, a
// failing write, read or FIFO poll (a port whose poll fails stops looping), a
// block that came back wrong or no byte looped back at all. It ends with
// status 2, after its usage line, for a bad command line.
// Host time and CPU time are read straight from the kernel; "CPU time" is
// the CPU time all threads of the process used (CLOCK_PROCESS_CPUTIME_ID),
// "wall time" the host's monotonic clock.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <dlfcn.h>
#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "driver_records.h"

namespace {

constexpr int kBoards = 16;
constexpr int kPorts = 32;
// The longest figure asked for. The sleep that times a figure puts its whole
// seconds in a 32-bit time_t, which a length past 2^31 s would overflow; a
// figure of days already measures nothing a shorter one does not.
constexpr double kMaxSeconds = 1e6;

// How much a run measures: the full figures, or --quick's short ones.
struct Plan {
    long long refused = 2000000;  // refused requests timed for figure 0
    double seconds = 2.0;         // length of figures 1 to 3
    int pollThreads = 128;        // threads of figure 2
    int loopPorts = kPorts;       // ports of each board looped in figure 3
};

struct Board {
    alignas(4) uint8_t record[kControllerProdBytes] = {};
};
Board gBoards[kBoards];
int gFd = -1;

// The simulator's clock (gettimeofday runs on it under tidesim).
double VirtualSeconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Host time the simulator has left out as stalls so far, in seconds.
double StalledSeconds() {
    using StalledFn = long long (*)();
    auto stalled = reinterpret_cast<StalledFn>(dlsym(RTLD_DEFAULT, "tidesim_stalled_ns"));
    return stalled != nullptr ? static_cast<double>(stalled()) / 1e9 : 0.0;
}

double HostSeconds(clockid_t clock) {
    struct timespec ts;
    syscall(SYS_clock_gettime, clock, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

uint32_t Address(int board) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gBoards[board].record));
}

int PortRequestTo(RequestNumber nr, int board, int port, int value, PortRequest* out) {
    memset(out, 0, sizeof *out);
    out->port = port;
    out->value = value;
    out->controller = Address(board);
    return ioctl(gFd, RequestCode(nr, sizeof *out), out);
}

// False (with a line on standard error) when the figure measured nothing or a
// request failed.
bool PollingFigures(int threads, double seconds, const char* title) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long long> requests{0}, failures{0};
    std::vector<std::thread> pool;
    double start0 = HostSeconds(CLOCK_MONOTONIC);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            while (!go.load()) usleep(1000);
            long long n = 0, bad = 0;
            PortRequest req;
            while (!stop.load(std::memory_order_relaxed)) {
                if (PortRequestTo(ReqGetFifoCnt, t % kBoards, (t / kBoards) % kPorts, 0, &req) != 0) ++bad;
                ++n;
            }
            requests += n;
            failures += bad;
        });
    }
    double started = HostSeconds(CLOCK_MONOTONIC) - start0;
    double cpu0 = HostSeconds(CLOCK_PROCESS_CPUTIME_ID), host0 = HostSeconds(CLOCK_MONOTONIC);
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : pool) t.join();
    double host = HostSeconds(CLOCK_MONOTONIC) - host0;
    double cpu = HostSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    long long n = requests.load();
    printf("%s: %d threads (started in %.2f s), %lld requests in %.2f s: %.0f requests/s, %.2f us "
           "of wall time per request per thread, %.2f us of process CPU time per request, %lld failed\n",
           title, threads, started, n, host, n / host, host * threads * 1e6 / n, cpu * 1e6 / n,
           failures.load());
    if (n == 0 || failures.load() != 0) {
        fflush(stdout);  // the figure first, then why it does not count
        fprintf(stderr, "%s: %lld requests, %lld of them failed\n", title, n, failures.load());
        return false;
    }
    return true;
}

// The first `ports` ports of every board; false (with a line on standard
// error) when a port could not be set up, a FIFO poll failed, no byte came
// back or a block failed or came back wrong.
bool LoopFigures(double seconds, int ports) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long long> bytes{0}, bad{0}, requests{0}, failedPolls{0};
    // The first FIFO poll that failed, for the line that says why.
    std::mutex firstFailedPollLock;
    int failedBoard = -1, failedPort = -1, failedErrno = 0;
    std::vector<std::thread> pool;
    for (int b = 0; b < kBoards; ++b)
        for (int p = 0; p < ports; ++p) {
            PortRequest req;
            if (PortRequestTo(ReqSetBaudDivisor, b, p, 0, &req) != 0) {  // 921600 baud
                fflush(stdout);
                fprintf(stderr, "loop: the baud rate of board %d port %d could not be set: %s\n", b, p,
                        strerror(errno));
                return false;
            }
        }
    double start0 = HostSeconds(CLOCK_MONOTONIC);
    for (int b = 0; b < kBoards; ++b) {
        for (int p = 0; p < ports; ++p) {
            pool.emplace_back([&, b, p] {
                while (!go.load()) usleep(1000);
                long long moved = 0, wrong = 0, n = 0;
                PortDataRequest out, in;
                memset(&out, 0, sizeof out);
                for (int i = 0; i < kPortDataMax; ++i) out.data[i] = static_cast<uint8_t>(i + p + b);
                out.port = p;
                out.mode = 1;
                out.controller = Address(b);
                // Two blocks in flight: the next block already waits in the
                // transmit FIFO while this one is read back, so the line never
                // idles for the loop's own reaction time and the figure shows
                // what the simulator can carry, not how fast a thread wakes.
                auto send = [&] {
                    out.count = kPortDataMax;
                    ++n;
                    return ioctl(gFd, RequestCode(ReqWriteData, sizeof out), &out) == 0;
                };
                int inFlight = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    while (inFlight < 2) {
                        if (send()) {
                            ++inFlight;
                        } else {
                            ++wrong;
                            break;
                        }
                    }
                    PortRequest counts;
                    bool polled;
                    do {
                        ++n;
                        polled = PortRequestTo(ReqGetFifoCnt, b, p, 0, &counts) == 0;
                        if (polled && counts.value2 < kPortDataMax) usleep(1000);
                    } while (polled && counts.value2 < kPortDataMax &&
                             !stop.load(std::memory_order_relaxed));
                    if (!polled) {
                        // Without the counts the port cannot tell when its
                        // block is back: it stops looping, and the figure
                        // does not count.
                        const int err = errno;
                        std::lock_guard<std::mutex> lock(firstFailedPollLock);
                        if (failedPolls.fetch_add(1) == 0) {
                            failedBoard = b;
                            failedPort = p;
                            failedErrno = err;
                        }
                        break;
                    }
                    if (counts.value2 < kPortDataMax) break;
                    memset(&in, 0, sizeof in);
                    in.port = p;
                    in.count = kPortDataMax;
                    in.mode = 1;
                    in.controller = Address(b);
                    ++n;
                    if (ioctl(gFd, RequestCode(ReqReadData, sizeof in), &in) != 0) {
                        ++wrong;
                        continue;
                    }
                    --inFlight;
                    if (in.count == kPortDataMax && memcmp(in.data, out.data, kPortDataMax) == 0)
                        moved += in.count;
                    else if (!stop.load())
                        ++wrong;
                }
                bytes += moved;
                bad += wrong;
                requests += n;
            });
        }
    }
    double started = HostSeconds(CLOCK_MONOTONIC) - start0;
    double cpu0 = HostSeconds(CLOCK_PROCESS_CPUTIME_ID), host0 = HostSeconds(CLOCK_MONOTONIC);
    double virtual0 = VirtualSeconds(), stalled0 = StalledSeconds();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : pool) t.join();
    double host = HostSeconds(CLOCK_MONOTONIC) - host0;
    double cpu = HostSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    double virtualSeconds = VirtualSeconds() - virtual0, stalled = StalledSeconds() - stalled0;
    const int looped = kBoards * ports;
    double perPort = bytes.load() / host / looped;
    printf("loop: %d ports at 921600 baud (threads started in %.2f s) for %.2f s: %.0f bytes/s per "
           "port (line limit 92160), %.0f per second of the simulator's clock (%.3f s of host "
           "stalls left out), %lld requests, %.2f us of process CPU time per request, %.0f%% of one core, "
           "%lld bad blocks, %lld failed FIFO polls\n",
           looped, started, host, perPort, bytes.load() / virtualSeconds / looped,
           stalled, requests.load(), cpu * 1e6 / requests.load(), 100.0 * cpu / host, bad.load(),
           failedPolls.load());
    if (bytes.load() == 0 || bad.load() != 0 || failedPolls.load() != 0) {
        fflush(stdout);  // the figure first, then why it does not count
        fprintf(stderr, "loop: %lld bytes came back, %lld blocks failed or came back wrong\n", bytes.load(),
                bad.load());
        if (failedPolls.load() != 0)
            fprintf(stderr,
                    "loop: the FIFO poll failed on %lld of the %d looped ports (first board %d "
                    "port %d: %s); they stopped looping\n",
                    failedPolls.load(), looped, failedBoard, failedPort, strerror(failedErrno));
        return false;
    }
    return true;
}

// SECONDS as the command line gives it: a finite number above 0 and at most
// kMaxSeconds, with nothing after it.
bool ParseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    if (value <= 0 || value > kMaxSeconds) return false;
    *seconds = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    bool understood = argc <= 2;
    if (argc == 2 && strcmp(argv[1], "--quick") == 0) {
        plan.refused = 20000;
        plan.seconds = 0.5;
        plan.pollThreads = 16;
        plan.loopPorts = 2;
    } else if (argc == 2) {
        understood = ParseSeconds(argv[1], &plan.seconds);
    }
    if (!understood) {
        fprintf(stderr,
                "usage: %s [SECONDS | --quick]  (SECONDS: above 0, at most %.0f; default 2)\n",
                argv[0], kMaxSeconds);
        return 2;
    }
    // 512 threads with the default 8 MB stacks would not fit a 32-bit process.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_setattr_default_np(&attr);
    gFd = open("/dev/kx9mod", O_RDWR);
    if (gFd < 0) {
        perror("open /dev/kx9mod (run under tidesim)");
        return 1;
    }
    for (int b = 0; b < kBoards; ++b) {
        int32_t index = b;
        memcpy(gBoards[b].record + kControllerIndexOffset, &index, 4);
    }
    PortRequest probe;
    if (PortRequestTo(ReqGetFifoCnt, kBoards - 1, kPorts - 1, 0, &probe) != 0) {
        perror("the rack needs 16 boards with two ASICs");
        return 1;
    }
    // The interposer's own share: a request the model refuses at once (ENOTTY),
    // with no record to copy in or out.
    bool measured = true;
    {
        double host0 = HostSeconds(CLOCK_MONOTONIC);
        long long n = 0, answered = 0;
        PortRequest req;
        memset(&req, 0, sizeof req);
        for (; n < plan.refused; ++n)
            if (ioctl(gFd, RequestCode(0x05, sizeof req), &req) != -1 || errno != ENOTTY) ++answered;
        double host = HostSeconds(CLOCK_MONOTONIC) - host0;
        printf("dispatch: %lld refused requests in %.2f s: %.3f us per request\n", n, host,
               host * 1e6 / n);
        if (answered != 0) {
            fflush(stdout);  // the figure first, then why it does not count
            fprintf(stderr, "dispatch: %lld of %lld requests of an unknown code were not refused with ENOTTY\n",
                    answered, n);
            measured = false;
        }
    }
    measured &= PollingFigures(1, plan.seconds, "single");
    measured &= PollingFigures(plan.pollThreads, plan.seconds, "poll");
    measured &= LoopFigures(plan.seconds, plan.loopPorts);
    return measured ? 0 : 1;
}
