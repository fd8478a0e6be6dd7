// The control API that tests reach through dlsym (see tidesim_control.h).
#include <cstdio>
#include <cstring>

#include "session.h"
#include "sim_core.h"
#include "tidesim_control.h"
#include "trace_sink.h"
#include "virtual_clock.h"

extern "C" {

// Returns 0 on success, or -1 with the reason copied into `err`, cut to errLength - 1 characters.
int tidesim_load_rack(const char* json, char* err, int errLength) {
    char reason[512] = "";
    if (json == nullptr) {
        snprintf(reason, sizeof reason, "no rack text");
    } else {
        // The session is set up before StateDir() is read for the load.
        tidesim::EnsureSession();
        if (tidesim::LoadRackText(json, strlen(json), tidesim::StateDir(), reason, sizeof reason)) {
            tidesim::NoteRackLoaded();
            tidesim::ResetThreadAttempts();
            // On success the caller's buffer is emptied, so a reason left there from an earlier
            // call cannot be mistaken for this one.
            if (err != nullptr && errLength > 0) err[0] = '\0';
            return 0;
        }
    }
    if (err != nullptr && errLength > 0) snprintf(err, static_cast<size_t>(errLength), "%s", reason);
    return -1;
}

void tidesim_trace_clear(int withRaw) {
    tidesim::EnsureSession();
    tidesim::ClearMemoryTrace(withRaw != 0);
}

int tidesim_trace_read(char* buf, int capacity) {
    // A zero or negative capacity reads nothing.
    size_t length = tidesim::ReadMemoryTrace(buf, capacity > 0 ? static_cast<size_t>(capacity) : 0);
    return static_cast<int>(length);
}

double tidesim_speed(void) { return tidesim::ClockSpeed(); }

void tidesim_set_speed(double speed) { tidesim::SetClockSpeed(speed); }

long long tidesim_stalled_ns(void) { return tidesim::StalledHostNs(); }

int tidesim_reboot_count(void) {
    // The rack is loaded before the count is read; the result of that load is not checked.
    tidesim::EnsureRackLoaded();
    return tidesim::RebootCount();
}

}  // extern "C"
