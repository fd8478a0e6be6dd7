// The first line a launch adds to its trace file: which guards keep the
// host's restart and power-off away from it (format: sim/RACKS.md, Trace).
#pragma once

#include "host_guard.h"

namespace tidesim {

// Appends the launch line to `traceFile`; `clock` is the launch's
// TIDESIM_CLOCK value (its origin gives the line's time). The preload and the
// answering links first on the search path are part of every launch: their
// fields are always "on", kept for the trace's readers.
void TraceLaunch(const char* traceFile, const char* clock, const HostGuards& guards);

}  // namespace tidesim
