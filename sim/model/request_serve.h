// Serving one decoded request on the simulated rack.
#pragma once

#include <cstdint>

#include "board_state.h"
#include "fault_match.h"
#include "request_record.h"

namespace tidesim {

// Carries out the request on board b (null for the enumeration), taking the
// board's lock itself and reading the clock under it, so that every port sees
// time only move forward; a data request's block gets `dataFault`'s changes.
// Returns 0, or the errno of a refused request.
int ServeRequest(Model& m, Board* b, const DecodedRequest& d, RequestRecord& r, const DataFault& dataFault);
// Overwrites the output fields a fault names.
void ApplyFaultSets(const DecodedRequest& d, RequestRecord& r, const FaultOutcome& f);
// The port, sub-command and operation of a request, for fault matching and trace.
RequestKey KeyOf(const DecodedRequest& d, const RequestRecord& r);

}  // namespace tidesim
