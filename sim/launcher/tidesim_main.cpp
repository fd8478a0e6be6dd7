// tidesim: runs a program (one of the test programs or a test binary) on the
// simulated board rack. It checks the rack file, puts the simulator's settings
// into the environment, preloads libtidesim.so and replaces itself with the
// program, whose exit status is therefore the launch's.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_guard.h"
#include "launcher_options.h"
#include "session.h"
#include "sim_core.h"
#include "trace_sink.h"
#include "virtual_clock.h"

#ifndef TIDESIM_DEFAULT_RACK
#define TIDESIM_DEFAULT_RACK "sim/racks/default.json"
#endif
#ifndef TIDESIM_PRELOAD_LIBRARY
#define TIDESIM_PRELOAD_LIBRARY "libtidesim.so"
#endif
#ifndef TIDESIM_PRELOAD_DIR
#define TIDESIM_PRELOAD_DIR ""
#endif
#ifndef TIDESIM_GUARD_DIR
#define TIDESIM_GUARD_DIR ""
#endif
#ifndef TIDESIM_POWER_COMMAND
#define TIDESIM_POWER_COMMAND "tidesim-power"
#endif
#ifndef TIDESIM_SANITIZER_RUNTIME
#define TIDESIM_SANITIZER_RUNTIME ""
#endif

namespace {

constexpr const char* kUsage =
    "usage: tidesim [--rack FILE] [--state DIR] [--speed X] [--trace FILE] [--trace-raw] "
    "[--no-namespace] -- PROGRAM [ARGS]\n";

// An absolute form of `path`, so that the program may change directory.
std::string Absolute(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// True when the build laid out "<dir>/$LIB/<name>" for both word sizes: each
// process's loader then picks the object of its own word size (an empty one
// for 64-bit programs such as the shell of system() or valgrind's launcher,
// which would otherwise print a loader error about an i386 library).
bool LaidOut(const std::string& dir, const char* name) {
    const char* plain = getenv("TIDESIM_PLAIN_PRELOAD");
    if (plain != nullptr && plain[0] != '\0' && strcmp(plain, "0") != 0) return false;
    return !dir.empty() && Exists(dir + "/lib32/" + name) && Exists(dir + "/lib64/" + name);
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
                              err, sizeof err)) {
        fprintf(stderr, "tidesim: %s\n", err);
        return 2;
    }

    // Before anything else runs: nothing the launch starts may restart or
    // power off the host.
    if (!tidesim::GuardHostPower(TIDESIM_POWER_COMMAND, !options.noNamespace)) {
        fprintf(stderr,
                "tidesim: no private namespace to keep the host's reboot out of reach can be made "
                "here: run as root, allow user namespaces, or add --no-namespace to leave it to the "
                "preload libraries\n");
        return 1;
    }

    // A rack that cannot be used stops the launch before the program starts.
    if (!tidesim::LoadRackFile(rack.c_str(), state.c_str(), err, sizeof err)) {
        fprintf(stderr, "tidesim: rack %s: %s\n", rackArg, err[0] ? err : "cannot be loaded");
        return 1;
    }

    char clock[160];
    tidesim::FormatFreshClock(options.speed, clock, sizeof clock);
    char speed[40];
    snprintf(speed, sizeof speed, "%.17g", options.speed);
    setenv(tidesim::kRackVariable, rack.c_str(), 1);
    setenv(tidesim::kStateVariable, state.c_str(), 1);
    setenv(tidesim::kSpeedVariable, speed, 1);
    setenv(tidesim::kClockVariable, clock, 1);
    int stallFd = tidesim::CreateSharedStallAccount();
    if (stallFd >= 0) {
        char fdText[16];
        snprintf(fdText, sizeof fdText, "%d", stallFd);
        setenv(tidesim::kClockFdVariable, fdText, 1);
    } else {
        unsetenv(tidesim::kClockFdVariable);
    }
    if (options.trace != nullptr) {
        setenv(tidesim::kTraceVariable, trace.c_str(), 1);
    } else {
        unsetenv(tidesim::kTraceVariable);
    }
    if (options.traceRaw) {
        setenv(tidesim::kTraceRawVariable, "1", 1);
    } else {
        unsetenv(tidesim::kTraceRawVariable);
    }
    setenv("LD_PRELOAD", PreloadList().c_str(), 1);
    std::string guard = TIDESIM_GUARD_DIR;
    if (!guard.empty()) {
        const char* path = getenv("PATH");
        std::string rest = path != nullptr ? path : "/usr/bin:/bin";
        if (rest.rfind(guard + ":", 0) != 0) setenv("PATH", (guard + ":" + rest).c_str(), 1);
    }
    if (TIDESIM_SANITIZER_RUNTIME[0] != '\0') {
        // The sanitizer runtime is not the first library of the process.
        std::string asan = "verify_asan_link_order=0";
        const char* old = getenv("ASAN_OPTIONS");
        if (old != nullptr && old[0] != '\0' && strstr(old, "verify_asan_link_order") == nullptr)
            asan = std::string(old) + ":" + asan;
        else if (old != nullptr && old[0] != '\0')
            asan = old;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }

    execvp(options.program[0], options.program);
    fprintf(stderr, "tidesim: cannot run %s: %s\n", options.program[0], strerror(errno));
    return 127;
}
