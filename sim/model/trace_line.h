// The one-line trace of a served request or of an open, close or mapping of
// the device node (format in sim/RACKS.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "request_record.h"
#include "sim_core.h"

namespace tidesim {

struct TraceFacts {
    uint32_t code = 0;
    uint32_t number = 0;
    uint32_t size = 0;
    int ctl = -1;
    bool haveRecord = false;
    const RequestRecord* record = nullptr;  // after the request
    DecodedRequest decoded;
    std::vector<uint8_t> raw;  // as received, when raw tracing is on
    int result = 0;
    int err = 0;
};

// The keys every trace line starts with, in their order.
struct TraceHead {
    int64_t nowUs = 0;
    long tid = 0;
    const char* req = "unknown";
    int ctl = -1;
    long long port = -1, cmd = -1, value = 0, value2 = 0;
    int result = 0, err = 0;
    uint32_t code = 0, size = 0;
};
std::string FormatTraceHead(const TraceHead& h);

std::string FormatTrace(const TraceFacts& f, int64_t nowUs, long tid);
// The line of an open, close or mapping of the device node.
std::string FormatNodeTrace(const NodeCallFacts& f, long tid);
void EmitTrace(const TraceFacts& f, int64_t nowUs, long tid);

}  // namespace tidesim
