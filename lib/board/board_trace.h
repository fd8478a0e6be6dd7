// The library's trace switch and the helpers that print its trace lines.
#pragma once

#include <cstdio>

#include "driver_profile.h"

// The program's own debug switch, set by main from "debug" before the device is opened.
extern int DebugMode;
// The library's trace switch of tidebench: a separate variable that nothing sets.
extern int DebugTrace;

// True when this build prints library traces now.
inline bool TraceOn() {
    if (kProfile.trace == TraceOutput::None) return DebugTrace != 0;
    return (kProfile.traceFollowsDebugMode ? DebugMode : DebugTrace) != 0;
}

// Where trace lines go: standard error in tidediag, standard output in tideprod.
inline FILE* TraceStream() { return kProfile.trace == TraceOutput::DeviceStdout ? stdout : stderr; }

// A full-set trace line (entry, exit and detail lines), printed only by builds
// that print the full set.
#define TIDE_TRACE(...)                                                                  \
    do {                                                                                 \
        if (kProfile.trace == TraceOutput::FullStderr && TraceOn())                     \
            fprintf(TraceStream(), __VA_ARGS__);                                         \
    } while (0)

// A device or enumeration line, printed by every build that traces at all.
#define TIDE_TRACE_DEVICE(...)                                                           \
    do {                                                                                 \
        if (kProfile.trace != TraceOutput::None && TraceOn()) fprintf(TraceStream(), __VA_ARGS__); \
    } while (0)

inline void TraceEnter(const char* name) { TIDE_TRACE("Entering %s\n", name); }
inline void TraceExit(const char* name) { TIDE_TRACE("Exiting  %s\n", name); }
