/*
 * Hands rebooting to the shell through system() and passes back its status.
 */
#include "reboot.h"

#if defined(TIDE_CONSOLE_REBOOT)

#include <cstdlib>

int RebootSystem() { return system("reboot"); }

#endif
