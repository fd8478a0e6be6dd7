// The simulator's set-up inside one process, done lazily on first need (the
// first open of the device node, a reboot, a thread start or a control call),
// never before the program's own start.
#pragma once

namespace tidesim {

inline constexpr const char* kRackVariable = "TIDESIM_RACK";
inline constexpr const char* kStateVariable = "TIDESIM_STATE";
inline constexpr const char* kDefaultStateDir = "tidesim-state";

// Reads the environment (state directory, trace file). Idempotent.
void EnsureSession();
// Also loads the rack named by TIDESIM_RACK (or the default rack) the first
// time. Returns false when it could not be loaded; the reason was printed once.
bool EnsureRackLoaded();
// Marks the rack as loaded (a test loaded one of its own).
void NoteRackLoaded();
const char* StateDir();
// pthread_create attempts since the last rack load.
int NextThreadAttempt();
void ResetThreadAttempts();

}  // namespace tidesim
