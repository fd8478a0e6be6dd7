// The walk through every port of a card with the loopback plug.
#pragma once

#include "diag_state.h"

// Asks the operator to move the loopback plug to each port in turn and runs
// the port I/O test there. "b" or "B" (the whole answer) at any prompt goes
// back at once and returns 102 (the card's PORT TEST menu); after the last
// port it returns 100 (the product menu).
int TestAllPorts(Controller* controller, const CardType* cardType);
