// The modem control test of one port through its loopback plug.
#pragma once

#include "driver_requests.h"
#include "modem_signals.h"  // the connector codes and ModemSignalPairs

// The inputs checked after driving DTR and after driving RTS, by connector
// code: DSR after DTR unless RJ11, CTS after DTR only for RJ11, CD after DTR
// always; CTS after RTS unless RJ11, RI after RTS only for DB9 and DB25.
ModemSignalPairs ModemSignalPairsFor(int connector);

// Drives DTR, then RTS, inactive and then active (50 ms to settle each time)
// and checks that the inputs the connector wires to it follow, printing each
// check's line with "OK" or its error. Every check runs; each failed one (a
// failed read never equals the level) is logged as a "MODEM CTRL" record for
// card index + 1, port + 1. Returns 0 when every input followed, else -1.
// Leaves DTR and RTS active.
int ModemControlTest(int fd, Controller* controller, int port, int connector);
