// Moving data blocks through a port, and the port's FIFO fill levels.
#pragma once

#include <cstdint>

#include "driver_requests.h"

// Transfer modes of the port data requests. Only mode 0 returns status bytes;
// a priority transfer always travels in mode 0.
enum PortDataMode : int32_t { DataModeStatus = 0, DataModeInterrupt = 1, DataModeBlock = 2 };

// The count, mode and priority actually sent for a transfer: a count above
// 512 becomes 512 (a negative one 0); with priority the mode is 0; otherwise a
// mode outside 0..2 becomes 2.
struct PortDataRule {
    int32_t count;
    int32_t mode;
};
PortDataRule ApplyPortDataRule(int count, int mode, int priority);

// Sends up to 512 bytes of `data` on the port. Returns the request's negative
// result, or the number of bytes the driver took (never more than were sent).
int WritePortData(int fd, int port, int count, const uint8_t* data, int mode, int priority,
                  Controller* controller);

// Receives up to 512 bytes. Zeroes the first `count` bytes (at most 512) of
// `data` and, when given, of `status` (each must hold that many) before the
// request; then
// copies the bytes received, and in mode 0 as many status bytes. Returns the
// request's negative result (the buffers stay zero), or the number of bytes
// copied into `data`: never more than was asked, nor than the record holds,
// whatever count the driver reports.
int ReadPortData(int fd, int port, uint8_t* data, uint8_t* status, int count, int mode,
                 int priority, Controller* controller);

// Reads the transmit and receive FIFO counts into *txCount and *rxCount, also
// when the request fails (then normally 0). Returns the request's result; a
// failure is reported through perror.
int GetFifoCnt(int fd, int port, int* txCount, int* rxCount, Controller* controller);
