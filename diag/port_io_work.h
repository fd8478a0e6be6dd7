// What one port's transfers of the port I/O pattern work with, and the steps
// that the port I/O test and the stress test's port threads take alike. The
// chunk loops and waits around them differ between the two and stay in
// their own files.
#pragma once

#include <cstdint>

#include "card_types.h"
#include "driver_requests.h"
#include "port_io_pattern.h"
#include "wait_clock.h"

// The working storage of one port: its own, never shared between threads.
struct PortIoWork {
    int fd;
    int port;
    const CardType* type;
    Controller* controller;
    PortIoPattern pattern;
    uint8_t send[kPortIoChunkBytes];
    uint8_t receive[kPortIoChunkBytes];
    uint8_t status[kPortIoChunkBytes];
    int tx;  // transmit and receive FIFO counts of the last poll
    int rx;
    WaitClock clock;
};

// Zeroes the storage, takes the port and builds the pattern.
void StartPortIoWork(PortIoWork* work, int fd, int port, const CardType* type, Controller* controller);

// Clears the send buffer, pauses 20 ms, copies chunk `chunk` of the pattern
// into it and pauses 20 ms again.
void LoadChunk(PortIoWork& work, int chunk);

// One read try of a whole chunk: clears the receive and status buffers,
// pauses 30 ms and reads 256 bytes in block mode. Returns the read's result.
int ReadChunkTry(PortIoWork& work);

// The priority byte of one mode: both FIFOs flushed, pattern byte 0 written
// as a priority byte, 10 ms, one priority byte read back (the read follows
// also a failed write).
struct PriorityByteResult {
    bool writeFailed;
    bool readFailed;
    bool differs;  // only when the read succeeded
    uint8_t sent;
    uint8_t received;
};
PriorityByteResult SendPriorityByte(PortIoWork& work);
