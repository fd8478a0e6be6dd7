/*
 * Turns the launcher's arguments into LauncherOptions, then checks what needs the file system.
 * Options come first; parsing stops at "--" or at the first argument not starting with '-', and
 * from there on argv is the program's. CheckLaunch runs afterwards on the absolute rack and trace
 * paths, and every mistake leaves one line in err.
 */
#include "launcher_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "virtual_clock.h"

namespace tidesim {
namespace {

// Matches "--name VALUE" and "--name=VALUE"; advances *i past what it used.
bool TakeValue(int argc, char** argv, int* i, const char* name, const char** value) {
    const char* arg = argv[*i];
    size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0) return false;
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    // Rejects a longer name that only starts with this one, such as "--racks" against "--rack".
    if (arg[n] != '\0') return false;
    *value = (*i + 1 < argc) ? argv[++*i] : nullptr;
    return true;
}

}  // namespace

bool ParseLauncherOptions(int argc, char** argv, LauncherOptions* options, char* err,
                          unsigned errLength) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        // Steps past the "--" itself, so the program starts at the argument after it.
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (TakeValue(argc, argv, &i, "--rack", &value)) {
            options->rack = value;
        } else if (TakeValue(argc, argv, &i, "--state", &value)) {
            options->state = value;
        } else if (TakeValue(argc, argv, &i, "--trace", &value)) {
            options->trace = value;
        } else if (strcmp(arg, "--trace-raw") == 0) {
            options->traceRaw = true;
            // continue skips the value check below, since these flags take no value.
            continue;
        } else if (strcmp(arg, "--no-namespace") == 0) {
            options->noNamespace = true;
            continue;
        } else if (TakeValue(argc, argv, &i, "--speed", &value)) {
            char* end = nullptr;
            double speed = value != nullptr ? strtod(value, &end) : 0;
            // strtod must use the whole text: "2x" stops at 'x' and "" consumes nothing, so both
            // are refused.
            if (value == nullptr || end == value || *end != '\0') {
                snprintf(err, errLength, "--speed wants a number, not \"%s\"",
                         value != nullptr ? value : "");
                return false;
            }
            options->speed = speed;  // its range: CheckLaunch
            continue;
        } else if (arg[0] == '-') {
            snprintf(err, errLength, "unknown option %s", arg);
            return false;
        } else {
            break;  // the program, without "--"
        }
        // Reached only by --rack, --state and --trace; "--rack=" gives an empty value and is
        // refused too.
        if (value == nullptr || value[0] == '\0') {
            snprintf(err, errLength, "%s wants a value", arg);
            return false;
        }
    }
    // Covers "tidesim" alone as well as "tidesim --rack r --".
    if (i >= argc) {
        snprintf(err, errLength, "no program to run");
        return false;
    }
    // Points into argv, so the program's list ends with argv's own terminating nullptr.
    options->program = argv + i;
    return true;
}

bool CheckLaunch(const LauncherOptions& options, const char* rack, const char* trace, char* err,
                 unsigned errLength) {
    // The negated range also refuses a NaN speed, which compares false both ways.
    if (!(options.speed >= kMinSpeed && options.speed <= kMaxSpeed)) {
        snprintf(err, errLength, "--speed %g is outside the speeds the clock keeps (%g to %g)",
                 options.speed, kMinSpeed, kMaxSpeed);
        return false;
    }
    // A named pipe or a device would block the launch or never end.
    struct stat st;
    // A rack that does not exist yet passes here; only an existing path that is not a regular file
    // is refused.
    if (stat(rack, &st) == 0 && !S_ISREG(st.st_mode)) {
        snprintf(err, errLength, "rack %s: not a regular file", options.rack != nullptr ? options.rack : rack);
        return false;
    }
    if (trace != nullptr) {
        // Opening creates the trace file when it is missing; with O_NONBLOCK a named pipe that has
        // no reader fails at once (ENXIO) instead of blocking.
        int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            snprintf(err, errLength, "trace %s: %s", options.trace, strerror(errno));
            return false;
        }
        close(fd);
    }
    return true;
}

}  // namespace tidesim
