// tidediag's start-up, exit handler and the whole run.
#pragma once

// True when the first argument is exactly "debug" (further arguments are
// ignored).
bool DebugRequested(int argc, char** argv);

// Opens "/dev/kx9mod" into DeviceFd, enumerates the boards into
// InstalledCards and copies each one's card-type row. Returns CardCount (1-4)
// and installs the interrupt-signal handler and ExitCleanup; 0 when no board
// was found or the enumeration failed (the device stays open); -1 when the
// device node cannot be opened. A board whose device id has no row ends the
// program at once with status 1, before any handler exists.
int OpenAndFindCards();

// The exit handler: restores the terminal when it is in raw key mode, then
// closes the device.
void ExitCleanup();

// The whole program: start-up, banner, notice, the menus, the failure summary
// of the run and the closing line. Returns the exit status (0).
int DiagMain(int argc, char** argv);
