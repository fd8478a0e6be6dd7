// The device node's own calls as the model sees them: the rack's faults of
// its open and its mapping, and the trace lines of open, close and mmap.
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "fault_match.h"
#include "model_access.h"
#include "sim_core.h"
#include "trace_line.h"

namespace tidesim {

int NodeCallFault(NodeCall call) {
    if (call == NodeCall::Close) return 0;
    Model* m = CurrentModel();
    if (!m || m->topFaults.empty()) return 0;
    RequestKey key;
    key.number = call == NodeCall::Open ? kNodeOpen : kNodeMap;
    FaultOutcome fault;
    {
        std::lock_guard<std::mutex> lock(m->topMu);
        fault = MatchFaults(m->topFaults, key);
    }
    if (fault.delayUs > 0) VirtualSleepUs(fault.delayUs);
    return fault.err;
}

void TraceNodeCall(const NodeCallFacts& facts) {
    if (!TraceEnabled()) return;
    try {
        std::string line = FormatNodeTrace(facts, static_cast<long>(syscall(SYS_gettid)));
        TraceEmit(line.c_str());
    } catch (...) {
    }
}

}  // namespace tidesim
