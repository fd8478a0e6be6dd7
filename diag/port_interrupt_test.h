// The interrupt test of one port through its loopback plug.
#pragma once

#include "card_types.h"
#include "driver_requests.h"

// Sets the port's mode (the first of the type's modes in test order: RS232,
// RS422, RS485), flushes its FIFOs, disables and enables its interrupt
// events, sends "KX", reads it back and asks the driver for the events, then
// disables them again. Every step from the disable on runs whatever failed
// before; each failure is logged as an "INTERRUPT" record for card index + 1,
// port + 1, and printed. Without a mode to choose or set, the test is
// cancelled at once. Returns 0 when the port's interrupts work, else -1.
int PortInterruptTest(int fd, Controller* controller, const CardType* cardType, int port);
