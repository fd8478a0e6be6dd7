// The connector question, for card types whose cables may end in any of the
// interface boxes.
#pragma once

#include "driver_requests.h"

// Makes sure the installed card's type copy has a connector code. When the
// copy already has one, returns at once and shows nothing (so the question is
// asked at most once per card and run). Otherwise shows the card's row and
// asks until the answer is one of: "1" or empty (DB9), anything starting with
// '2' (RJ45), anything starting with '3' (DB25). A controller that is not one
// of InstalledCards is ignored.
void SelectConnectorType(Controller* card);

// The connector code an answer to the question selects, or -1 when the answer
// is not recognised.
int ConnectorForAnswer(const char* answer);
