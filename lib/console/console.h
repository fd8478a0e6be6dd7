// The console helpers shared by the three programs: keyboard, screen and
// process services. Each program's build holds only the helpers it uses (see
// console_settings.h).
#pragma once

#include "clear_screen.h"
#include "compare_data.h"
#include "console_settings.h"
#include "num_lock.h"
#include "raw_keyboard.h"
#include "read_line.h"
#include "read_number.h"
#include "reboot.h"
#include "signal_exit.h"
#include "sleep_ms.h"
