// The descriptors that stand for the simulated device node. Opening
// "/dev/kx9mod" gives a real descriptor (of /dev/null) so that every other
// call on it behaves as on any descriptor; this table tells the interposers
// which descriptors are the device.
// Opening and closing the device, and its mapping, also go to the trace.
#pragma once

#include "sim_core.h"

namespace tidesim {

inline constexpr const char* kDevicePath = "/dev/kx9mod";

// True when `path` names the simulated device node.
bool IsDevicePath(const char* path);
// Opens the device with open(2) flags (failing as the rack's open faults say);
// returns the descriptor or -1 with errno. Traced.
int OpenDevice(int flags);
// Closes a device descriptor; returns close(2)'s result. Traced.
int CloseDevice(int fd);
// Traces a device node call that returned `result` (negative: failed with
// errno), and leaves errno as the call left it: savedErrno after a success.
void TraceNodeResult(NodeCallFacts& facts, int result, int savedErrno);
bool IsDeviceFd(int fd);
// Marks `fd` as a copy of the device descriptor `from` (dup), or forgets it.
void NoteDeviceCopy(int from, int fd);
void ForgetDevice(int fd);

}  // namespace tidesim
