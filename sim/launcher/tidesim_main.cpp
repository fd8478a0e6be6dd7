// tidesim: runs a program (one of the test programs or a test binary) on the
// simulated board rack. It checks the rack file and the state directory,
// guards the host's restart and power-off, puts the simulator's settings into
// the environment, preloads libtidesim.so and replaces itself with the
// program, whose exit status is therefore the launch's. A launch that cannot
// start says why in one line (an option mistake adds the usage) and ends with
// status 2; a program that cannot be run gives 127.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "host_guard.h"
#include "launch_checks.h"
#include "launch_trace.h"
#include "launch_settings.h"
#include "launcher_options.h"
#include "session.h"
#include "sim_core.h"
#include "trace_sink.h"
#include "virtual_clock.h"

namespace {

constexpr const char* kUsage =
    "usage: tidesim [--rack FILE] [--state DIR] [--speed X] [--trace FILE] [--trace-raw] "
    "[--no-namespace] -- PROGRAM [ARGS]\n";

// An absolute form of `path`, so that the program may change directory.
std::string Absolute(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string dir = cwd;
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// True when the build laid out "<dir>/$LIB/<name>" for both word sizes, unless
// TIDESIM_PLAIN_PRELOAD asks for the plain library by its own name: each
// process's loader then picks the object of its own word size (an empty one
// for 64-bit programs such as the shell of system() or valgrind's launcher,
// which would otherwise print a loader error about an i386 library).
bool LaidOut(const std::string& dir, const char* name) {
    const char* plain = getenv("TIDESIM_PLAIN_PRELOAD");
    if (plain != nullptr && plain[0] != '\0' && strcmp(plain, "0") != 0) return false;
    return Exists(dir + "/lib32/" + name) && Exists(dir + "/lib64/" + name);
}

// LD_PRELOAD: the simulator first, so that a program's calls reach it before
// anything else, then the sanitizer runtime in sanitizer builds (its own
// interceptors, thread creation among them, then run behind the simulator's),
// then whatever was preloaded already (without a second copy of either from
// an outer launch).
std::string PreloadList() {
    std::string dir = TIDESIM_PRELOAD_DIR;
    std::string list =
        LaidOut(dir, "tidesim-preload") ? dir + "/$LIB/tidesim-preload" : TIDESIM_PRELOAD_LIBRARY;
    std::string sanitizer = TIDESIM_SANITIZER_RUNTIME;
    if (!sanitizer.empty())
        list += ":" + (LaidOut(dir, "libasan.so") ? dir + "/$LIB/libasan.so" : sanitizer);
    const char* existing = getenv("LD_PRELOAD");
    if (existing == nullptr) return list;
    std::string rest = existing;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(": ", start);
        if (end == std::string::npos) end = rest.size();
        std::string item = rest.substr(start, end - start);
        bool ours = item.find("tidesim-preload") != std::string::npos ||
                    item.find("libtidesim.so") != std::string::npos ||
                    (!sanitizer.empty() && (item == sanitizer || item == dir + "/$LIB/libasan.so"));
        if (!item.empty() && !ours) list += ":" + item;
        start = end + 1;
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    tidesim::LauncherOptions options;
    char err[512] = "";
    if (!tidesim::ParseLauncherOptions(argc, argv, &options, err, sizeof err)) {
        fprintf(stderr, "tidesim: %s\n%s", err, kUsage);
        return 2;
    }
    const char* rackArg = options.rack != nullptr ? options.rack : TIDESIM_DEFAULT_RACK;
    std::string rack = Absolute(rackArg);
    std::string state = Absolute(options.state != nullptr ? options.state
                                                          : tidesim::kDefaultStateDir);
    std::string trace = options.trace != nullptr ? Absolute(options.trace) : std::string();
    if (!tidesim::CheckLaunch(options, rack.c_str(), options.trace != nullptr ? trace.c_str() : nullptr,
                              err, sizeof err) ||
        !tidesim::CheckAnswerer(TIDESIM_POWER_COMMAND, err, sizeof err) ||
        !tidesim::CheckStateDir(state.c_str(), err, sizeof err)) {
        fprintf(stderr, "tidesim: %s\n", err);
        return 2;
    }

    char clock[160];
    tidesim::FormatFreshClock(options.speed, clock, sizeof clock);
    char speed[40];
    snprintf(speed, sizeof speed, "%.17g", options.speed);
    std::vector<std::pair<std::string, std::string>> settings = {
        {tidesim::kStateVariable, state}, {tidesim::kRackVariable, rack},
        {tidesim::kSpeedVariable, speed}, {tidesim::kClockVariable, clock}};
    if (options.trace != nullptr) settings.emplace_back(tidesim::kTraceVariable, trace);
    if (options.traceRaw) settings.emplace_back(tidesim::kTraceRawVariable, "1");

    // Before anything else runs: nothing the launch starts may restart or
    // power off the host. Where no private namespace can be made the launch
    // goes on with the guards that remain; the trace says which it has.
    tidesim::HostGuards guards = tidesim::GuardHostPower(
        TIDESIM_POWER_COMMAND, !options.noNamespace, TIDESIM_LAUNCH_DIR, TIDESIM_LAUNCH_SETTINGS,
        tidesim::FormatLaunchSettings(settings));

    // A rack that cannot be used stops the launch before the program starts.
    if (!tidesim::LoadRackFile(rack.c_str(), state.c_str(), err, sizeof err)) {
        fprintf(stderr, "tidesim: rack %s: %s\n", rackArg, err[0] ? err : "cannot be loaded");
        return 2;
    }

    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    int stallFd = tidesim::CreateSharedStallAccount();
    if (stallFd >= 0) {
        char fdText[16];
        snprintf(fdText, sizeof fdText, "%d", stallFd);
        setenv(tidesim::kClockFdVariable, fdText, 1);
    } else {
        unsetenv(tidesim::kClockFdVariable);
    }
    if (options.trace == nullptr) unsetenv(tidesim::kTraceVariable);
    if (!options.traceRaw) unsetenv(tidesim::kTraceRawVariable);
    setenv("LD_PRELOAD", PreloadList().c_str(), 1);
    // The answering links lead the search path (once, for a launch inside a launch).
    const std::string guard = TIDESIM_GUARD_DIR;
    const char* path = getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    if (rest.rfind(guard + ":", 0) != 0) setenv("PATH", (guard + ":" + rest).c_str(), 1);
    if (TIDESIM_SANITIZER_RUNTIME[0] != '\0') {
        // The sanitizer runtime follows the simulator in LD_PRELOAD, so it is
        // not the first library of the process: its check of that is off.
        std::string asan = "verify_asan_link_order=0";
        const char* old = getenv("ASAN_OPTIONS");
        if (old != nullptr && old[0] != '\0' && strstr(old, "verify_asan_link_order") == nullptr)
            asan = std::string(old) + ":" + asan;
        else if (old != nullptr && old[0] != '\0')
            asan = old;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }
    if (options.trace != nullptr) tidesim::TraceLaunch(trace.c_str(), clock, guards);

    // The launcher's own start of the program goes through the same
    // interposer of program starts as every process of the launch
    // (interpose_exec.c is linked in): a restart command, or a script that
    // names one as its interpreter, given as the program is answered by the
    // simulator.
    execvp(options.program[0], options.program);
    fprintf(stderr, "tidesim: cannot run %s: %s\n", options.program[0], strerror(errno));
    return 127;
}
