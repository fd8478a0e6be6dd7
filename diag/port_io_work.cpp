/*
 * Holds the PortIoWork steps that both the single-port test and the stress threads use: preparing
 * the storage, loading a chunk into the send buffer, one read attempt and the priority byte
 * exchange. Each step touches only the given work's own buffers and port.
 */
#include "port_io_work.h"

#include <unistd.h>

#include <cstring>

#include "board.h"

namespace {
constexpr useconds_t kChunkCopyPauseUs = 20 * 1000;
constexpr useconds_t kBeforeReadUs = 30 * 1000;
constexpr useconds_t kPriorityPauseUs = 10 * 1000;
}  // namespace

void StartPortIoWork(PortIoWork* work, int fd, int port, const CardType* type, Controller* controller) {
    // Zeroing first clears the buffers, the FIFO counts and the clock before the port fields are
    // set.
    memset(work, 0, sizeof *work);
    work->fd = fd;
    work->port = port;
    work->type = type;
    work->controller = controller;
    BuildPortIoPattern(&work->pattern);
}

void LoadChunk(PortIoWork& work, int chunk) {
    memset(work.send, 0, sizeof work.send);
    usleep(kChunkCopyPauseUs);
    memcpy(work.send, PortIoChunk(work.pattern, chunk), kPortIoChunkBytes);
    usleep(kChunkCopyPauseUs);
}

int ReadChunkTry(PortIoWork& work) {
    // Clearing both buffers means a short read leaves zeros rather than bytes from an earlier
    // chunk.
    memset(work.receive, 0, sizeof work.receive);
    memset(work.status, 0, sizeof work.status);
    usleep(kBeforeReadUs);
    return ReadPortData(work.fd, work.port, work.receive, work.status, kPortIoChunkBytes, DataModeBlock, 0,
                        work.controller);
}

PriorityByteResult SendPriorityByte(PortIoWork& work) {
    PriorityByteResult result{};
    memset(work.status, 0, sizeof work.status);
    FlushTxFifo(work.fd, work.port, work.controller);
    FlushRxFifo(work.fd, work.port, work.controller);
    // Byte 0 of the pattern is 33 + 0 mod 94 = 33, the character "!".
    result.sent = work.pattern.bytes[0];
    result.writeFailed =
        WritePortData(work.fd, work.port, 1, &result.sent, DataModeStatus, 1, work.controller) != 1;
    usleep(kPriorityPauseUs);
    result.readFailed =
        ReadPortData(work.fd, work.port, &result.received, work.status, 1, DataModeStatus, 1, work.controller) != 1;
    // This stays false when the read failed, so a failed read is never also counted as a mismatch.
    result.differs = !result.readFailed && result.received != result.sent;
    return result;
}
