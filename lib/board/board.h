// Everything the programs use of the board-access library.
#pragma once

#include "device.h"
#include "baud_table.h"
#include "interface_modes.h"
#include "port_settings.h"
#include "channel_commands.h"
#include "modem_signals.h"
#include "controller_setup.h"
