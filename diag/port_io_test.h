// The port I/O test of one port fitted with a loopback plug, run from the
// PORT TEST menu and by the test-all-ports walk.
#pragma once

#include "diag_state.h"

// In every RS mode of the card type: loops the port I/O pattern through the
// port in four 256-byte chunks (three mismatched chunks a mode are sent
// again, the fourth fails the port), sends and reads back one priority byte,
// and in RS232 runs the modem control test; then runs the port interrupt
// test and prints the port's verdict line. Every failed step is logged as a
// "PORT I/O" record (card: the controller's index + 1, port: port + 1) and
// printed; nothing ends the test early. Runs on the menu thread.
void PortIoTest(int fd, int port, const CardType* cardType, Controller* controller);
