// The first line a launch adds to its trace file: which guards keep the
// host's restart and power-off away from it (format: sim/RACKS.md, Trace).
#pragma once

#include "host_guard.h"

namespace tidesim {

// Appends the launch line to `traceFile`; `clock` is the launch's
// TIDESIM_CLOCK value (its origin gives the line's time), `searchPath`
// whether the guard links lead the search path.
void TraceLaunch(const char* traceFile, const char* clock, const HostGuards& guards, bool searchPath);

}  // namespace tidesim
