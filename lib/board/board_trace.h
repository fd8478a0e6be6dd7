// The library's trace switch and the helpers that print its trace lines.
#pragma once

#include <cstdio>

#include "driver_profile.h"

// The program's own debug switch, set by main from "debug" before the device is opened.
extern int DebugMode;

#if defined(TIDE_PROFILE_BENCH)
// tidebench's library trace switch is a variable of its own that the program
// never sets ("debug" sets only DebugMode), so its library never traces.
extern int DebugTrace;
#else
// In tidediag and tideprod the library's trace switch is the program's own
// debug switch.
inline int& DebugTrace = DebugMode;
#endif

// True when this build prints library traces now.
inline bool TraceOn() { return kProfile.trace != TraceOutput::None && DebugTrace != 0; }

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
