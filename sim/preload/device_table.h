// The descriptors that stand for the simulated device node. Opening
// "/dev/kx9mod" gives a real descriptor (of /dev/null) so that every other
// call on it behaves as on any descriptor; this table tells the interposers
// which descriptors are the device and with which flags they were opened.
#pragma once

namespace tidesim {

inline constexpr const char* kDevicePath = "/dev/kx9mod";

// True when `path` names the simulated device node.
bool IsDevicePath(const char* path);
// Opens the device with open(2) flags; returns the descriptor or -1 with errno.
int OpenDevice(int flags);
bool IsDeviceFd(int fd);
// The open flags of a device descriptor (0 for any other descriptor).
int DeviceFlags(int fd);
// Marks `fd` as a copy of the device descriptor `from` (dup), or forgets it.
void NoteDeviceCopy(int from, int fd);
void ForgetDevice(int fd);

}  // namespace tidesim
