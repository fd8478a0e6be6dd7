#include "console_settings.h"

// The program's debug switch: set by main from the "debug" argument before the
// device is opened; the console helpers and (in tidediag and tideprod) the
// board library's traces read it.
int DebugMode = 0;
