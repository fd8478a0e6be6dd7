// tideprod's start-up and pass loop.
#pragma once

// Exit statuses of tideprod.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitNoDevice = 1;
inline constexpr int kExitNoCards = 2;

// Opens "/dev/kx9mod" into DeviceFd and enumerates the controllers into
// Controllers. Returns -1 when the node cannot be opened, else the number of
// controllers found (0 when the enumeration reports none or fails; never more
// than the array holds).
int OpenAndFindCards();

// True when the arguments turn debug mode on: exactly one argument, "debug".
bool DebugRequested(int argc, char** argv);

// The whole program: start-up, then pass after pass until "q", an EEPROM
// error or the reboot after programming. Returns the exit status.
int ProdMain(int argc, char** argv);
