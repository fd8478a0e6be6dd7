// SINGLE PORT LOOPBACK: blocks of a chosen pattern through one port, or
// through every port of the card in turn, read back through a loopback plug or
// the port's internal loopback; every block on one line, a bad block shown as
// hex dumps, its first differing byte with its bits and the difference report,
// after which the operator goes on or leaves the port.
#pragma once

#include "driver_requests.h"

// The whole interactive test on the first card (its controller record; its
// port count and failed flag are the first card record's). Runs in the menu's
// thread while no test thread runs. Nothing is restored at the end.
void RunSinglePortLoopback(int fd, Controller* controller);
