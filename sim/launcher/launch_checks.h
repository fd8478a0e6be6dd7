// What must hold before a launch, besides its options (launcher_options.h):
// each check writes a one-line reason into err and returns false when it
// does not.
#pragma once

namespace tidesim {

// The answering command of the restart and power-off commands exists and
// can be run: without it the guard links on the search path would lead
// nowhere and a plain "reboot" would reach the host's command.
bool CheckAnswerer(const char* answerer, char* err, unsigned errLength);

// The state directory `dir` (absolute) exists or can be made, and can be
// written.
bool CheckStateDir(const char* dir, char* err, unsigned errLength);

}  // namespace tidesim
