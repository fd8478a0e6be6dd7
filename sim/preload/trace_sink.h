// Where the simulator's request trace goes: a file named by TIDESIM_TRACE
// (appended, one line per request) and an in-memory trace that tests start,
// read and clear through the control API.
#pragma once

#include <cstddef>

namespace tidesim {

inline constexpr const char* kTraceVariable = "TIDESIM_TRACE";
inline constexpr const char* kTraceRawVariable = "TIDESIM_TRACE_RAW";

// Opens the trace file named in the environment, if any. Called once, lazily.
void InitTraceFromEnvironment();

// Starts a fresh in-memory trace (raw record bytes included when withRaw).
void ClearMemoryTrace(bool withRaw);
// Copies up to `capacity` bytes of the in-memory trace into buf (terminated
// when it fits) and returns the trace's full length.
size_t ReadMemoryTrace(char* buf, size_t capacity);

}  // namespace tidesim
