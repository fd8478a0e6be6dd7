// Opening and closing the driver's device node, and the request helpers that
// every other board function builds on.
#pragma once

#include <cstdint>

#include "driver_requests.h"

inline constexpr const char* kDevicePath = "/dev/kx9mod";

// Opens the device node for reading and writing (blocking only in tideprod).
// Returns the descriptor, or -1 when the node cannot be opened; prints no error.
int OpenNuvrelDevice(const char* path);

// Closes the descriptor; reports a failed close through perror.
void CloseNuvrelDevice(int fd);

// Zeroes all 56 bytes of the request, then stores the four fields.
void InitPortRequest(PortRequest* req, Controller* controller, int port, int command, int value);

// Issues one driver request: ioctl(fd, code, record). Returns the ioctl's result.
int DriverRequest(int fd, uint32_t code, void* record);

// The 4-byte address of a Controller, as the records carry it.
inline uint32_t ControllerAddress(const Controller* controller) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(controller));
}
