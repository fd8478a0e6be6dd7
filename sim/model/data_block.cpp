/*
 * Applies a request's data faults to a port data block on its way between the caller and the port
 * line. MergeDataFault folds several faults into one. ApplyDataFault edits a buffer in place.
 * WriteBlock and ReadBlock run it on a local copy around PortWrite and PortRead, and an empty
 * fault goes straight to the port without a copy.
 */
#include "data_block.h"

#include <cstring>

#include "driver_records.h"
#include "port_line.h"

namespace tidesim {

void MergeDataFault(DataFault& into, const DataFault& f) {
    // The smallest non-negative take wins, so the shortest cut applies; the larger dropLast wins;
    // XORs and dropped offsets simply accumulate.
    if (f.take >= 0 && (into.take < 0 || f.take < into.take)) into.take = f.take;
    into.xors.insert(into.xors.end(), f.xors.begin(), f.xors.end());
    if (f.dropLast > into.dropLast) into.dropLast = f.dropLast;
    into.dropOffsets.insert(into.dropOffsets.end(), f.dropOffsets.begin(), f.dropOffsets.end());
}

size_t ApplyDataFault(const DataFault& f, uint8_t* data, uint8_t* status, size_t n) {
    if (n > static_cast<size_t>(kPortDataMax)) n = kPortDataMax;
    // XORs land before any drop, so an XOR on a byte that is then dropped has no visible effect.
    for (const auto& [offset, value] : f.xors) {
        if (offset >= 0 && static_cast<size_t>(offset) < n) data[offset] ^= value;
    }
    if (f.dropLast == 0 && f.dropOffsets.empty()) return n;
    // Offsets count from the positions before closing up. Example: n 10, dropLast 3, dropOffsets
    // {2, 8}: kept is 7, offset 8 lies past it and is ignored, bytes 0, 1, 3, 4, 5, 6 remain and 6
    // is returned.
    const size_t kept = static_cast<size_t>(f.dropLast) >= n ? 0 : n - static_cast<size_t>(f.dropLast);
    bool lost[kPortDataMax] = {};
    for (int offset : f.dropOffsets) {
        if (offset >= 0 && static_cast<size_t>(offset) < kept) lost[offset] = true;
    }
    size_t out = 0;
    for (size_t i = 0; i < kept; ++i) {
        if (lost[i]) continue;
        data[out] = data[i];
        if (status) status[out] = status[i];
        ++out;
    }
    return out;
}

size_t WriteBlock(Board& b, int port, const uint8_t* data, size_t n, bool priority, int64_t nowNs,
                  const DataFault& f) {
    if (f.empty()) return PortWrite(b, port, data, n, priority, nowNs);
    if (f.take >= 0 && static_cast<size_t>(f.take) < n) n = static_cast<size_t>(f.take);
    // The caller's record stays as sent: the changes are made on a copy.
    uint8_t line[kPortDataMax];
    std::memcpy(line, data, n);
    const size_t travel = ApplyDataFault(f, line, nullptr, n);
    const size_t queued = PortWrite(b, port, line, travel, priority, nowNs);
    // Bytes lost on the line are still reported as written. Example: n 100, take 40, dropLast 5:
    // 35 bytes travel; if all 35 are queued the caller sees 40, if only 20 fit it sees 20.
    return queued == travel ? n : queued;
}

size_t ReadBlock(Board& b, int port, uint8_t* data, uint8_t* status, size_t n, bool priority, const DataFault& f) {
    if (f.empty()) return PortRead(b, port, data, status, n, priority);
    // Read into a copy, so that the record past the bytes handed back stays as
    // the caller sent it.
    uint8_t got[kPortDataMax];
    uint8_t gotStatus[kPortDataMax];
    size_t count = PortRead(b, port, got, status ? gotStatus : nullptr, n, priority);
    count = ApplyDataFault(f, got, status ? gotStatus : nullptr, count);
    std::memcpy(data, got, count);
    if (status) std::memcpy(status, gotStatus, count);
    return count;
}

}  // namespace tidesim
