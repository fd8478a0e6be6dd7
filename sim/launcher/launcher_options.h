// The launcher's command line:
//   tidesim [--rack FILE] [--state DIR] [--speed X] [--trace FILE] [--trace-raw] [--no-namespace]
//           -- PROGRAM [ARGS]
#pragma once

namespace tidesim {

struct LauncherOptions {
    const char* rack = nullptr;   // nullptr: the default rack
    const char* state = nullptr;  // nullptr: ./tidesim-state
    double speed = 1.0;
    const char* trace = nullptr;
    bool traceRaw = false;
    bool noNamespace = false;  // no private namespace: the preload, the search path and the filter remain
    char** program = nullptr;  // PROGRAM and its arguments, ending in nullptr
};

// Parses argv; on a mistake writes a one-line reason into err and returns false.
bool ParseLauncherOptions(int argc, char** argv, LauncherOptions* options, char* err,
                          unsigned errLength);

// What must hold before the program starts: a speed the clock keeps, a rack
// that is a regular file (when it exists: `rack` is its absolute path), a
// trace file that can be opened for appending (`trace`, absolute, or
// nullptr). On a fault writes a one-line reason into err and returns false.
bool CheckLaunch(const LauncherOptions& options, const char* rack, const char* trace, char* err,
                 unsigned errLength);

}  // namespace tidesim
