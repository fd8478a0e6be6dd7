// The interrupt test: the last stage of a test cycle of board types, run card
// by card on the main thread once every card thread has ended.
#pragma once

#include "card_types.h"
#include "driver_requests.h"
#include "interface_modes.h"

// The interface mode a card is interrupt-tested in, from its type's `modes`:
// RS232 when supported, else RS422, else RS485; -1 when no mode bit is set.
inline int InterruptTestMode(int modes) { return FirstInterfaceMode(modes); }

// Tests every card position under test (stopping at the first interface type),
// marks the cards that fail and resets each card afterwards. Returns 0.
int InterruptTest();

// Tests every port of one card: disable and enable its interrupt events, send
// "KX" through the loopback plug, read it back and ask for the events. Returns
// 0 when every port passed, -1 otherwise.
int InterruptTestCard(int fd, Controller* controller, const CardType* type);
