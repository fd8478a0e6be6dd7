// Copies between the model and the caller's memory the way a kernel driver
// does: an address that is not mapped (or not writable) gives a failure, never
// a fault in the simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidesim {

// Marks where the frames of the code that issued the current request begin
// (the entry frame of the request on this thread); 0 clears it.
void SetCallerFloor(uintptr_t floor);
// Reads `length` bytes at `address` into `out`; false when any byte is unreadable.
bool CopyFromCaller(void* out, uintptr_t address, size_t length);
// Writes `length` bytes from `in` to `address`; false when any byte is unwritable.
bool CopyToCaller(uintptr_t address, const void* in, size_t length);

}  // namespace tidesim
