// Machine reboot after EEPROM programming (tidebench, tideprod).
#pragma once

#include "console_settings.h"

#if defined(TIDE_CONSOLE_REBOOT)
// Runs the shell command "reboot" and returns the shell's status.
int RebootSystem();
#endif
