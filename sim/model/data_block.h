// A data request's block on its way to or from the line, with the rack's
// data faults applied: chosen bytes altered or lost. Every function that
// touches a port expects the board's lock to be held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_state.h"

namespace tidesim {

// Adds the changes of `f` to those already in `into` (several faults may hit
// one block; all their changes apply, offsets counting from the same block).
void MergeDataFault(DataFault& into, const DataFault& f);
// Alters the n bytes of `data` as `f` says: XORs first, then the lost bytes
// are taken out and the rest closes up. `status` (may be null) keeps step with
// `data`. Returns the bytes left.
size_t ApplyDataFault(const DataFault& f, uint8_t* data, uint8_t* status, size_t n);

// Queues a block of n bytes for sending; a fault's `take` cuts it short first.
// Returns the count the driver reports: the bytes taken when the transmit FIFO
// had room for them all, also when a fault lost some of them on the line.
size_t WriteBlock(Board& b, int port, const uint8_t* data, size_t n, bool priority, int64_t nowNs,
                  const DataFault& f);
// Hands back up to n received bytes (status bytes too when `status` is given)
// after the fault's changes; returns how many were handed back.
size_t ReadBlock(Board& b, int port, uint8_t* data, uint8_t* status, size_t n, bool priority, const DataFault& f);

}  // namespace tidesim
