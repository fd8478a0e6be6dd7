// Everything the programs use of the board-access library.
#pragma once

#include "device.h"
#include "baud_table.h"
#include "interface_modes.h"
#include "port_settings.h"
#include "channel_commands.h"
#include "modem_signals.h"
#include "controller_setup.h"
#include "port_data.h"
#include "interrupt_events.h"
#include "eeprom.h"
#include "test_pattern.h"
#include "hex_dump.h"
#include "elapsed.h"
#include "loopback_test.h"
#include "internal_loopback_test.h"
#include "memory_test.h"
