/*
 * Matches one request against a list of configured faults, advancing each matching fault's
 * counter, and combines the faults that fire into one FaultOutcome in list order.
 */
#include "fault_match.h"

#include "data_block.h"

namespace tidesim {

FaultOutcome MatchFaults(std::vector<FaultState>& faults, const RequestKey& key) {
    FaultOutcome out;
    bool decided = false;  // the first errno or result wins
    for (FaultState& f : faults) {
        const FaultConfig& c = f.cfg;
        if (c.req != key.number) continue;
        if (c.cmd >= 0 && c.cmd != key.cmd) continue;
        if (c.op >= 0 && c.op != key.op) continue;
        if (c.port >= 0 && c.port != key.port) continue;
        if (c.priority >= 0 && c.priority != key.priority) continue;
        ++f.matches;
        // nth fires on exactly that match, from fires on every match from that count on, and
        // neither fires every time. Example: nth 3 fires on the third matching request only, and
        // the counter keeps rising after it.
        bool fires = c.nth ? f.matches == c.nth : c.from ? f.matches >= c.from : true;
        if (!fires) continue;
        out.delayUs += c.delayUs;
        for (const auto& s : c.set) out.set.push_back(s);
        MergeDataFault(out.data, c.data);
        if (!decided && (c.err || c.hasResult)) {
            decided = true;
            out.err = c.err;
            out.fill = c.fill;
            out.hasResult = c.hasResult;
            out.result = c.result;
        }
    }
    return out;
}

}  // namespace tidesim
