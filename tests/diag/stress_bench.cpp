// Timing of the stress test on the largest rack it serves: four 32-port
// boards, 128 port threads, run by diag_stress_driver under the simulator on
// a pseudo-terminal. Prints, side by side from one run:
//   - the time of one pass of a port through its three modes, from the
//     simulator's trace (virtual time), against its floor: the pauses the
//     stress test prescribes plus the line time of the four chunks of each
//     mode at the ports' 19200 baud; and against the schedule those pauses
//     give when every request took no time (the 100 ms receive polls round
//     the line time of a chunk up to 200 ms);
//   - the CPU time the program used per second of wall time while the
//     port threads ran.
//
//   diag_stress_bench [--speed X] [--seconds S] [--rack FILE] [--quick]
//
// --seconds is the wall time measured once every port is running (default
// 30); --quick measures 3 s at speed 8, as the CTest check does, which only
// shows that the benchmark runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"  // ParseSimTrace
#include "text_file.h"
#include "tide_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pauses of one mode of a stress pass, in ms: 5 after the mode is set;
// per chunk 20 + 20 around the copy, 100 before the first receive poll, 200
// after the wait, 30 + 10 around the read, 100 before the compare and 100
// at its end; 10 between the priority byte's write and read.
constexpr double kPerChunkPausesMs = 20 + 20 + 100 + 200 + 30 + 10 + 100 + 100;
constexpr double kModePausesMs = 5 + 4 * kPerChunkPausesMs + 10;
constexpr double kBaud = 19200;  // what the enumeration's set-up leaves on every port
constexpr double kChunkLineMs = 256 * 10 * 1000 / kBaud;
constexpr double kReceivePollMs = 100;
constexpr int kModes = 3;

double FloorMs() { return kModes * (kModePausesMs + 4 * kChunkLineMs); }
// The same pauses when the receive wait's polls, 100 ms apart from 100 ms
// after the write, are the only thing that waits for the line.
double ScheduleMs() {
    const double receive = kReceivePollMs * std::max(1.0, std::ceil(kChunkLineMs / kReceivePollMs));
    return kModes * (kModePausesMs + 4 * (receive - kReceivePollMs));
}


// User plus system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = atoll(field.c_str());
        if (i == 15) {
            stime = atoll(field.c_str());
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int ThreadCount(pid_t pid) {
    const std::string status = ReadTextFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("Threads:");
    return at == std::string::npos ? -1 : atoi(status.c_str() + at + 8);
}

struct Options {
    double speed = 1;
    double seconds = 30;
    std::string rack = std::string(TIDE_SIM_RACKS) + "/diag-four-32.json";
};

// Passes of each port: the times of its RS232 mode sets during the run.
std::map<std::pair<int, int>, std::vector<long long>> PassStarts(const std::string& trace) {
    std::map<std::pair<int, int>, std::vector<long long>> starts;
    std::map<std::pair<int, int>, bool> running;
    for (const SimTraceLine& line : ParseSimTrace(trace)) {
        const std::pair<int, int> port{line.ctl, line.port};
        // The first block written marks the port's stress run; the mode set
        // of the enumeration's set-up comes before it.
        if (line.req == "ReqWriteData") running[port] = true;
        if (line.req == "ReqSetIntfMode" && line.value == 1) {
            if (!running[port]) starts[port].clear();
            starts[port].push_back(line.timeUs);
        }
    }
    return starts;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            opt.speed = 8;
            opt.seconds = 3;
        } else if (a == "--speed" && i + 1 < argc) {
            opt.speed = atof(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            opt.seconds = atof(argv[++i]);
        } else if (a == "--rack" && i + 1 < argc) {
            opt.rack = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--speed X] [--seconds S] [--rack FILE] [--quick]\n", argv[0]);
            return 2;
        }
    }

    char dirTemplate[] = "/tmp/diag-stress-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string trace = dir + "/trace.txt";
    char speed[32];
    snprintf(speed, sizeof speed, "%g", opt.speed);
    PtySession pty;
    if (!pty.Start({TIDE_SIM_LAUNCHER, "--rack", opt.rack, "--state", dir + "/state", "--speed", speed, "--trace",
                    trace, "--", DIAG_STRESS_DRIVER})) {
        fprintf(stderr, "cannot start the driver: %s\n", pty.Output().c_str());
        return 1;
    }
    const int hostLimitMs = 120000;
    if (!pty.WaitFor("Enter 'B' to go back, or press <ENTER> to start test: ", hostLimitMs)) return 1;
    pty.TypeLine("");
    // Every card whose type leaves the connector open asks once.
    while (pty.WaitForRegex("Enter selection \\[1\\]: |Starting stress test", hostLimitMs)) {
        if (pty.Output().rfind("Starting stress test") != std::string::npos &&
            pty.Output().rfind("Starting stress test") > pty.Output().rfind("Enter selection [1]: "))
            break;
        pty.TypeLine("");
    }

    // Measure once every thread runs: the driver's main thread, a card
    // thread per card and a port thread per port.
    const auto startWait = Clock::now();
    int threads = 0;
    while ((threads = ThreadCount(pty.Pid())) < 1 + 4 + 128 &&
           Clock::now() - startWait < std::chrono::milliseconds(hostLimitMs)) {
        pty.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = CpuSeconds(pty.Pid());
    const auto wall0 = Clock::now();
    while (Clock::now() - wall0 < std::chrono::duration<double>(opt.seconds)) {
        pty.Output();  // keep the terminal drained: the threads print dots
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double cpu1 = CpuSeconds(pty.Pid());
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();

    pty.TypeKeys("S");
    if (!pty.WaitFor("Press <ENTER> to continue: ", hostLimitMs)) return 1;
    pty.TypeLine("");
    if (!pty.WaitFor("[stress test returned 100]", hostLimitMs)) return 1;
    pty.TypeLine("");
    if (!pty.WaitExit(hostLimitMs) || !pty.Exited() || pty.ExitCode() != 0) {
        fprintf(stderr, "the driver did not end cleanly: %s\n", pty.Describe().c_str());
        return 1;
    }

    std::vector<double> passes;
    for (const auto& [port, starts] : PassStarts(ReadTextFile(trace)))
        for (size_t i = 1; i < starts.size(); ++i) passes.push_back((starts[i] - starts[i - 1]) / 1000.0);
    std::sort(passes.begin(), passes.end());

    printf("rack %s, clock speed %g, %d threads\n", opt.rack.c_str(), opt.speed, threads);
    printf("pass floor (prescribed pauses + line time of 12 chunks at %g baud): %.1f ms\n", kBaud, FloorMs());
    printf("pass schedule (the same pauses, requests taking no time, 100 ms receive polls): %.1f ms\n",
           ScheduleMs());
    if (passes.empty()) {
        printf("no port completed a pass in the time measured\n");
    } else {
        double sum = 0;
        for (double p : passes) sum += p;
        const double mean = sum / static_cast<double>(passes.size());
        const double median = passes[passes.size() / 2];
        printf("passes measured: %zu; mean %.1f ms, median %.1f ms, min %.1f ms, max %.1f ms (virtual)\n",
               passes.size(), mean, median, passes.front(), passes.back());
        printf("ratio to the floor: mean %.3f, max %.3f; to the schedule: mean %.3f, max %.3f\n", mean / FloorMs(),
               passes.back() / FloorMs(), mean / ScheduleMs(), passes.back() / ScheduleMs());
    }
    printf("CPU time: %.2f s in %.2f s of wall time = %.3f CPU seconds per wall second\n", cpu1 - cpu0, wall,
           (cpu1 - cpu0) / wall);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    return 0;
}
