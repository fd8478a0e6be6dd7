#include "port_io_test.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board.h"
#include "console.h"
#include "failure_log.h"
#include "modem_control_test.h"
#include "port_interrupt_test.h"
#include "port_io_pattern.h"
#include "wait_clock.h"

namespace {

constexpr useconds_t kAfterModeSetUs = 2 * 1000;
constexpr useconds_t kChunkCopyPauseUs = 20 * 1000;
constexpr useconds_t kBeforeReceiveWaitUs = 100 * 1000;
constexpr useconds_t kReceivePollUs = 30 * 1000;
constexpr useconds_t kAfterReceiveWaitUs = 100 * 1000;
constexpr useconds_t kBeforeReadUs = 30 * 1000;
constexpr useconds_t kBeforeCompareUs = 100 * 1000;
constexpr useconds_t kPriorityPauseUs = 10 * 1000;
constexpr useconds_t kAfterModemTestUs = 2 * 1000;

constexpr int kReadTries = 15;
// Mismatched chunks a mode sends again; the next mismatch fails the port.
constexpr int kToleratedMismatches = 3;
// A wait prints a dot on every this many unsuccessful polls.
constexpr int kPollsPerDot = 100;

// The working storage of one PortIoTest call.
struct PortIo {
    int fd;
    int port;
    const CardType* type;
    Controller* controller;
    PortIoPattern pattern;
    uint8_t send[kPortIoChunkBytes];
    uint8_t receive[kPortIoChunkBytes];
    uint8_t status[kPortIoChunkBytes];
    int tx;
    int rx;
    WaitClock clock;
    bool failed;
};

void PrintDot() {
    printf(".");
    fflush(stdout);
}

// Marks the port failed and logs one record whose message names the mode.
void Fail(PortIo& io, const char* format, const char* modeName) {
    io.failed = true;
    LogFailure(-1, io.controller->index + 1, io.port + 1, kTestPortIo, format, modeName);
}

// Polls without a pause until the transmit FIFO is empty. False on time-out.
bool DrainWait(PortIo& io) {
    io.tx = 0;
    io.rx = 0;
    for (int polls = 1;; ++polls) {
        GetFifoCnt(io.fd, io.port, &io.tx, &io.rx, io.controller);
        if (WaitClockExpired(io.clock)) return false;
        if (io.tx == 0) return true;
        if (polls % kPollsPerDot == 0) PrintDot();
        ReadWaitClock(&io.clock);
    }
}

// Polls every 30 ms until exactly one chunk is waiting in the receive FIFO,
// on the clock the drain wait started. False on time-out.
bool ReceiveWait(PortIo& io) {
    io.tx = 0;
    io.rx = 0;
    for (int polls = 1;; ++polls) {
        GetFifoCnt(io.fd, io.port, &io.tx, &io.rx, io.controller);
        if (WaitClockExpired(io.clock)) return false;
        if (io.rx == kPortIoChunkBytes) return true;
        if (polls % kPollsPerDot == 0) PrintDot();
        usleep(kReceivePollUs);
        ReadWaitClock(&io.clock);
    }
}

// Reads the chunk whole; a short read is dropped and asked for again.
bool ReadChunk(PortIo& io) {
    for (int tries = 0; tries < kReadTries; ++tries) {
        memset(io.receive, 0, sizeof io.receive);
        memset(io.status, 0, sizeof io.status);
        usleep(kBeforeReadUs);
        if (ReadPortData(io.fd, io.port, io.receive, io.status, kPortIoChunkBytes, DataModeBlock, 0,
                         io.controller) == kPortIoChunkBytes)
            return true;
    }
    return false;
}

// The four chunks of one mode. Returns at the first failed step.
void ChunkLoop(PortIo& io, const InterfaceModeRow& mode) {
    const int portNumber = io.port + 1;
    int mismatches = 0;
    int chunk = 0;
    while (chunk < kPortIoChunks) {
        PrintDot();
        memset(io.send, 0, sizeof io.send);
        usleep(kChunkCopyPauseUs);
        memcpy(io.send, PortIoChunk(io.pattern, chunk), kPortIoChunkBytes);
        usleep(kChunkCopyPauseUs);

        StartWaitClock(&io.clock);
        if (!DrainWait(io)) {
            Fail(io, "Send wait period exceeded in mode %s", mode.name);
            printf("\nERROR: Port %d send buffer wait time expired in mode %s\n", portNumber, mode.name);
            return;
        }
        if (WritePortData(io.fd, io.port, kPortIoChunkBytes, io.send, DataModeBlock, 0, io.controller) !=
            kPortIoChunkBytes) {
            Fail(io, "Send buffer failed in mode %s", mode.name);
            printf("\nERROR: Cannot send data to port %d in mode %s\n", portNumber, mode.name);
            return;
        }
        usleep(kBeforeReceiveWaitUs);
        const bool received = ReceiveWait(io);
        usleep(kAfterReceiveWaitUs);
        if (!received) {
            Fail(io, "Read wait period exceeded in mode %s", mode.name);
            printf("\nERROR: Port %d read buffer wait time expired in mode %s\n", portNumber, mode.name);
            return;
        }
        if (!ReadChunk(io)) {
            Fail(io, "Read buffer failed in mode %s", mode.name);
            printf("\nERROR: Cannot read data from port %d in mode %s\n", portNumber, mode.name);
            return;
        }
        usleep(kBeforeCompareUs);
        const int location = CompareData(io.send, io.receive, kPortIoChunkBytes);
        if (location != 0) {
            if (mismatches == kToleratedMismatches) {
                Fail(io, "Data comparison mismatch in mode %s", mode.name);
                printf("\nERROR: Data comparison mismatch for port %d at location %d in mode %s\n",
                       portNumber, location, mode.name);
                return;
            }
            ++mismatches;
        }
        FlushTxFifo(io.fd, io.port, io.controller);
        FlushRxFifo(io.fd, io.port, io.controller);
        if (location == 0) ++chunk;
    }
}

// One byte through the port's priority path, out and back.
void PriorityByte(PortIo& io, const InterfaceModeRow& mode) {
    const int portNumber = io.port + 1;
    uint8_t sent = 0;
    uint8_t received = 0;
    memset(io.status, 0, sizeof io.status);
    FlushTxFifo(io.fd, io.port, io.controller);
    FlushRxFifo(io.fd, io.port, io.controller);
    sent = io.pattern.bytes[0];
    if (WritePortData(io.fd, io.port, 1, &sent, DataModeStatus, 1, io.controller) != 1) {
        Fail(io, "Priority buffer send failed in mode %s", mode.name);
        printf("\nERROR: Cannot send data to priority buffer on port %d in mode %s\n", portNumber, mode.name);
    }
    usleep(kPriorityPauseUs);
    if (ReadPortData(io.fd, io.port, &received, io.status, 1, DataModeStatus, 1, io.controller) != 1) {
        Fail(io, "Priority buffer read failed in mode %s", mode.name);
        printf("\nERROR: Cannot read data from priority buffer on port %d in mode %s\n", portNumber,
               mode.name);
    } else if (received != sent) {
        Fail(io, "Priority buffer data mismatch in mode %s", mode.name);
        printf("\nERROR: Priority buffer data comparison mismatch for port %d in mode %s\n", portNumber,
               mode.name);
        if (DebugMode) printf("[%d] sent: %c - received: %c\n", 0, sent, received);
    }
}

// Everything one RS mode of the card type runs.
void ModePass(PortIo& io, const InterfaceModeRow& mode) {
    const int portNumber = io.port + 1;
    const int setResult = SetIntfMode(io.fd, io.port, mode.code, io.controller);
    usleep(kAfterModeSetUs);
    if (setResult != 0) {
        Fail(io, "Set %s interface mode failed.", mode.name);
        printf("\nERROR: Set interface mode %s on port %d\n", mode.name, portNumber);
        return;
    }
    printf("\nINFO: Testing port %d in mode %s\n", portNumber, mode.name);
    FlushTxFifo(io.fd, io.port, io.controller);
    FlushRxFifo(io.fd, io.port, io.controller);

    ChunkLoop(io, mode);
    PriorityByte(io, mode);

    if (mode.code == IntfMode::RS232) {
        if (ModemControlTest(io.fd, io.controller, io.port, io.type->connector) != 0) {
            io.failed = true;
            printf("\nERROR: Port %d modem control test failed in mode %s\n", portNumber, mode.name);
        }
        usleep(kAfterModemTestUs);
    }
}

}  // namespace

void PortIoTest(int fd, int port, const CardType* cardType, Controller* controller) {
    PortIo io;
    memset(&io, 0, sizeof io);
    io.fd = fd;
    io.port = port;
    io.type = cardType;
    io.controller = controller;
    BuildPortIoPattern(&io.pattern);

    for (const InterfaceModeRow& mode : InterfaceModeTable) {
        if ((cardType->modes & mode.modeBit) == 0) continue;
        ModePass(io, mode);
    }

    const int interrupts = PortInterruptTest(fd, controller, cardType, port);
    if (!io.failed && interrupts != 0) io.failed = true;

    if (io.failed)
        printf("\nFAILED: Please review port %d error message(s) above.\n", port + 1);
    else
        printf("\nPASSED: Port %d is fully functional.\n", port + 1);
}
