/*
 * Holds one process's simulator set-up behind once-flags. EnsureSession reads the state directory
 * (or a default) and sets up the trace. EnsureRackLoaded runs EnsureSession first, so LoadRack
 * sees gStateDir, and then resumes the rack. gRackLoaded lets later calls skip call_once.
 */
#include "session.h"

#include <limits.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "build_paths.h"
#include "race_annotations.h"
#include "sim_core.h"
#include "trace_sink.h"

namespace tidesim {
namespace {

std::once_flag gSessionOnce;
std::once_flag gRackOnce;
std::atomic<bool> gRackLoaded{false};
std::atomic<int> gThreadAttempts{0};
char gStateDir[PATH_MAX];

void InitSession() {
    const char* state = getenv(kStateVariable);
    if (state == nullptr || state[0] == '\0') state = kDefaultStateDir;
    // A path longer than PATH_MAX - 1 is cut short rather than overflowing.
    snprintf(gStateDir, sizeof gStateDir, "%s", state);
    InitTraceFromEnvironment();
}

void LoadRack() {
    const char* rack = getenv(kRackVariable);
    if (rack == nullptr || rack[0] == '\0') rack = TIDESIM_DEFAULT_RACK;
    char err[512] = "";
    // The launcher loaded it first (from the rack file when it asks for a
    // fresh state); this process carries on from the state directory.
    if (ResumeRackFile(rack, gStateDir, err, sizeof err)) {
        gRackLoaded.store(true);
    } else {
        fprintf(stderr, "tidesim: rack %s: %s\n", rack, err);
    }
}

}  // namespace

void EnsureSession() { std::call_once(gSessionOnce, InitSession); }

bool EnsureRackLoaded() {
    TIDESIM_SHARED_ATOMIC(gRackLoaded);
    EnsureSession();
    // A failed load still completes the once-flag, so it is never retried and the error prints
    // once; after NoteRackLoaded, LoadRack never runs.
    if (!gRackLoaded.load()) std::call_once(gRackOnce, LoadRack);
    return gRackLoaded.load();
}

void NoteRackLoaded() {
    TIDESIM_SHARED_ATOMIC(gRackLoaded);
    gRackLoaded.store(true);
}

const char* StateDir() {
    EnsureSession();
    return gStateDir;
}

int NextThreadAttempt() {
    TIDESIM_SHARED_ATOMIC(gThreadAttempts);
    // fetch_add returns the old count, so the first attempt is 1, matching the failAt > 0 test in
    // pthread_create.
    return gThreadAttempts.fetch_add(1) + 1;
}

void ResetThreadAttempts() {
    TIDESIM_SHARED_ATOMIC(gThreadAttempts);
    gThreadAttempts.store(0);
}

}  // namespace tidesim
