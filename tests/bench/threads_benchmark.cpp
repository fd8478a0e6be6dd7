// Benchmark of the IO test at its largest: every board of the rack (sixteen
// 32-port boards: 512 port threads, the key monitor and the statistics thread).
// Run it under the simulator, e.g.
//     build/sim/tidesim --rack sim/racks/sixteen-boards.json --speed 1
//         -- build/tests/bench/bench_threads_benchmark [WINDOW_SECONDS [WARM_UP_SECONDS]]
//     build/sim/tidesim --speed 10 -- build/tests/bench/bench_threads_benchmark --quick
// WINDOW_SECONDS (default 60) is a whole number from 1 to 1000000,
// WARM_UP_SECONDS (default 5) one from 0 to 1000000; anything else ("5x",
// "abc", "nan", "2.5") is a bad command line. --quick measures a 5 s window
// after 2 s of warm-up on whatever rack the launcher serves (the CTest check:
// the default rack's two boards at speed 10); it shows only that the
// benchmark still runs and prints its figures.
// It configures every board the driver lists and runs the IO test on all of
// them; after the warm-up it measures, in one run, over a window of the
// simulator's clock that ends at the first check at or past WINDOW_SECONDS
// (checks come 5 s after the window starts, then every 4 s: 60 gives 61 s),
// while the ports run on 2 s past it:
// - the bytes each port moves per second, against the floor that the pattern's
//   blocks and the prescribed pauses allow at the line rate InitAsic sets;
// - the CPU time the process uses per second of host wall time;
// - the host time one statistics drawing takes (one every 4 s);
// - the FIFO polls each port makes per second, counted in the simulator's
//   trace over the second that follows the window's first 4 s.
// Drawings go to /dev/null; the figures to standard error. Not a test: it
// judges none of the figures. It ends with status 1, with a line on standard
// error saying why, when it could not measure: no board configured (the
// device missing, no board listed, or a board without a card type: the line
// says which), no port, no byte read back in the window, a trace that could
// not be read, or a trace second that holds no FIFO poll (the ports did not
// run); and with status 2, after its usage line, for a bad command line.
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper_threads.h"
#include "sim_control.h"
#include "threads_fixture.h"
#include "threads_rig.h"

namespace {

// The longest window or warm-up: the warm-up is slept in milliseconds and the
// test's length (warm-up, window and 2 s) is kept in an int; both stay well
// inside its range.
constexpr long kMaxSeconds = 1000000;

// A whole number of seconds from the command line, from `least` to
// kMaxSeconds, with nothing before or after it.
bool ParseSeconds(const char* text, long least, int* seconds) {
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    if (value < least || value > kMaxSeconds) return false;
    *seconds = static_cast<int>(value);
    return true;
}

// Host time, past the simulator's clock.
double HostSeconds() {
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double CpuSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct Snapshot {
    long long virtualUs;
    double host;
    double cpu;
    std::vector<uint64_t> read;
};

Snapshot Take() {
    Snapshot s;
    s.virtualUs = NowUs();
    s.host = HostSeconds();
    s.cpu = CpuSeconds();
    StatsLockGuard lock;
    for (int c = 0; c < CardCount; ++c)
        for (int p = 0; p < CardStatsTable[c].ports; ++p) s.read.push_back(CardStatsTable[c].portStats[p].read);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int window = 60;
    int warmUp = 5;
    bool understood = argc <= 3;
    if (argc == 2 && strcmp(argv[1], "--quick") == 0) {
        window = 5;
        warmUp = 2;
    } else if (understood) {
        if (argc > 1) understood = ParseSeconds(argv[1], 1, &window);
        if (argc > 2) understood = understood && ParseSeconds(argv[2], 0, &warmUp);
    }
    if (!understood) {
        fprintf(stderr,
                "usage: %s [WINDOW_SECONDS [WARM_UP_SECONDS]] | --quick  (whole seconds: "
                "window 1 to %ld, default 60; warm-up 0 to %ld, default 5)\n",
                argv[0], kMaxSeconds, kMaxSeconds);
        return 2;
    }
    FILE* report = stderr;
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);

    std::string why;
    if (!ConfigureAllCards(&why)) {
        fprintf(report, "no board could be configured: %s%s\n", why.c_str(),
                DeviceFd < 0 ? " (run it under tidesim)" : "");
        return 1;
    }
    InterfaceMode = 1;
    // The window is checked 5 s after it starts (4 s and the trace's second),
    // then every 4 s, and ends at the first check at or past its length; the
    // ports run on 2 s past that, so that none stops inside it (their test
    // length counts whole seconds from their own start).
    const int covered = window <= 5 ? 5 : 5 + 4 * ((window - 5 + 3) / 4);
    TestDuration = warmUp + covered + 2;
    SetThreadedTestFlags(TestIo);
    ThreadedTestRun run{};
    StartThreadedTest(TestIo, &run);

    SleepMs(warmUp * 1000);
    const Snapshot first = Take();
    std::vector<double> drawHost, drawVirtual;
    bool traced = false;
    std::vector<SimTraceLine> polls;
    double pollSeconds = 0;
    while (NowUs() - first.virtualUs < window * 1000000LL) {
        SleepMs(4000);
        if (!traced && SimAvailable()) {
            SimTraceClear(false);
            const long long from = NowUs();
            SleepMs(1000);
            for (const SimTraceLine& l : SimTrace())
                if (l.req == "ReqGetFifoCnt") polls.push_back(l);
            pollSeconds = (NowUs() - from) / 1e6;
            traced = true;
        }
        const double h = HostSeconds();
        const long long v = NowUs();
        DrawStatistics();
        fflush(stdout);
        drawHost.push_back(HostSeconds() - h);
        drawVirtual.push_back((NowUs() - v) / 1e6);
    }
    const Snapshot last = Take();
    EndThreadedTest(&run);

    const double seconds = (last.virtualUs - first.virtualUs) / 1e6;
    if (first.read.empty()) {
        fprintf(report, "the rack's cards have no ports: nothing was measured\n");
        return 1;
    }
    std::vector<double> rates;
    for (size_t i = 0; i < first.read.size(); ++i) rates.push_back((last.read[i] - first.read[i]) / seconds);
    std::sort(rates.begin(), rates.end());
    double mean = 0;
    for (double r : rates) mean += r;
    mean /= rates.size();
    // One block: 100 + 20 ms before the write, 256 bytes at 19200 baud (8N1:
    // 133.3 ms) seen at the fifth 30 ms receive poll (150 ms), then 200, 100,
    // 30 and 100 ms; a pass of 40 blocks adds the mode (20 ms) and flushes (50 ms).
    const double lineRate = 19200.0 / 10;
    const double passSeconds = 40 * (0.100 + 0.020 + 0.150 + 0.200 + 0.100 + 0.030 + 0.100) + 0.070;
    const double floorRate = 10240 / passSeconds;
    fprintf(report, "ports %zu, window %.1f s of the simulator's clock (speed %.2f)\n", rates.size(), seconds,
            SimAvailable() ? SimSpeed() : 1.0);
    fprintf(report, "bytes per port per second: mean %.1f, min %.1f, max %.1f\n", mean, rates.front(), rates.back());
    fprintf(report, "floor %.1f B/s (%.2f s a pass); line rate %.0f B/s\n", floorRate, passSeconds, lineRate);
    fprintf(report, "ratio to the floor: mean %.3f, min %.3f; to the line rate: %.3f\n", mean / floorRate,
            rates.front() / floorRate, mean / lineRate);
    fprintf(report, "CPU seconds per host second: %.3f (host %.1f s, CPU %.1f s)\n",
            (last.cpu - first.cpu) / (last.host - first.host), last.host - first.host, last.cpu - first.cpu);
    std::sort(drawHost.begin(), drawHost.end());
    std::sort(drawVirtual.begin(), drawVirtual.end());
    if (!drawHost.empty())
        fprintf(report, "statistics drawing (%zu): host ms median %.2f max %.2f; clock ms median %.1f max %.1f\n",
                drawHost.size(), drawHost[drawHost.size() / 2] * 1e3, drawHost.back() * 1e3,
                drawVirtual[drawVirtual.size() / 2] * 1e3, drawVirtual.back() * 1e3);
    if (pollSeconds > 0)
        fprintf(report, "FIFO polls per port per second: %.2f\n", polls.size() / pollSeconds / rates.size());
    int status = 0;
    if (rates.back() <= 0) {
        fprintf(report, "no port read a byte back in the window: the figures measure nothing\n");
        status = 1;
    }
    if (!traced) {
        fprintf(report, "the simulator's trace could not be read: no FIFO poll figure\n");
        status = 1;
    } else if (polls.empty()) {
        fprintf(report,
                "the trace holds no FIFO poll in %.2f s of the simulator's clock: the ports "
                "did not run, the figures measure nothing\n",
                pollSeconds);
        status = 1;
    }
    return status;
}
