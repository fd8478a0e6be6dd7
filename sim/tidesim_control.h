// The board simulator's control API, exported by its preload library
// (libtidesim.so) for tests and tools that run under the launcher. Tests look
// the functions up at run time (dlsym), so they also link without it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Loads a rack given as JSON text into the running simulator (state directory
// of the launch). Returns 0, or -1 with a one-line reason in err.
int tidesim_load_rack(const char* json, char* err, int errLength);
// Starts a fresh in-memory request trace; withRaw adds each record's bytes.
void tidesim_trace_clear(int withRaw);
// Copies up to `capacity` bytes of the in-memory trace into buf (terminated
// when it fits) and returns the trace's full length in bytes.
int tidesim_trace_read(char* buf, int capacity);
// The virtual clock's speed factor, and a change of it from now on (virtual
// time stays continuous; processes started later share the new speed).
double tidesim_speed(void);
void tidesim_set_speed(double speed);
// Reboots recorded in the state directory.
int tidesim_reboot_count(void);
// Records a restart or power-off of the simulated machine that the answering
// command tidesim-power answered: `how` is "reboot", "poweroff" or "halt",
// `command` the command line. Returns 0, or -1 when the rack could not be
// loaded (the reason was printed).
int tidesim_record_power(const char* how, const char* command);
// Host time, in nanoseconds, that the clock has left out as stalls of the
// whole launch (no process of it ran), so far.
long long tidesim_stalled_ns(void);

#ifdef __cplusplus
}
#endif
