/*
 * Turns a caught signal into an ordinary exit(0) so that the exit handlers run.
 */
#include "signal_exit.h"

#if defined(TIDE_CONSOLE_ON_SIGNAL)

#include <cstdlib>

void OnSignal(int /*signal*/) { exit(0); }

#endif
