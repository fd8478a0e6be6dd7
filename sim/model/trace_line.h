// The one-line trace of a served request (format in sim/RACKS.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "request_record.h"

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

std::string FormatTrace(const TraceFacts& f, int64_t nowUs, long tid);
void EmitTrace(const TraceFacts& f, int64_t nowUs, long tid);

}  // namespace tidesim
