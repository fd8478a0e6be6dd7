// Picks the faults that apply to one request and sums up what they do.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "board_state.h"

namespace tidesim {

struct RequestKey {
    uint32_t number = 0;
    int port = -1;  // -1 when the request has none
    int cmd = -1;
    int op = -1;
    int priority = -1;  // data requests: the record's priority
};

struct FaultOutcome {
    int64_t delayUs = 0;
    int err = 0;
    bool fill = false;
    bool hasResult = false;
    int result = 0;
    std::vector<std::pair<FaultField, int64_t>> set;
    DataFault data;  // the data faults of every fault that fires, merged
};

// Counts the request against every fault that names it and merges the
// actions of those that fire. The caller holds the lock that guards `faults`.
FaultOutcome MatchFaults(std::vector<FaultState>& faults, const RequestKey& key);

}  // namespace tidesim
