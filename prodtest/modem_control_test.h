// The modem control test of one port through its loopback plug.
#pragma once

#include "driver_requests.h"
#include "modem_signals.h"  // the connector codes and ModemSignalPairs

// The inputs checked after driving DTR and after driving RTS, by connector:
// RI after RTS for every connector but RJ45 and RJ11.
ModemSignalPairs ModemSignalPairsFor(int connector);

// Drives DTR, then RTS, inactive and then active, and checks after each change
// that the inputs the connector wires to it follow. Every check runs; each
// failed one is logged as a "MODEM CTRL" record for card physical_slot + 1,
// port + 1. Returns 0 when every input followed, else -1. Prints nothing and
// leaves DTR and RTS active.
int ModemControlTest(int fd, Controller* controller, int port, int connector);
