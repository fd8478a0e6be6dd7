/*
 * Runs the single-port loopback test on the menu thread. PortIoTest prepares one PortIoWork, runs
 * ModePass for every interface mode whose bit the card type sets, and then runs the interrupt
 * test. ModePass sets the mode, runs ChunkLoop and the priority byte, and in RS232 the modem
 * control test. Fail sets the shared PortIo.failed flag and logs a PORT I/O record, so a failure
 * in one mode still lets the later modes run. Within ChunkLoop the first failed wait, write, read
 * or final mismatch ends that mode's chunks.
 */
#include "port_io_test.h"

#include <unistd.h>

#include <cstdio>

#include "board.h"
#include "console.h"
#include "failure_log.h"
#include "modem_control_test.h"
#include "port_interrupt_test.h"
#include "port_io_work.h"

namespace {

constexpr useconds_t kAfterModeSetUs = 2 * 1000;
constexpr useconds_t kBeforeReceiveWaitUs = 100 * 1000;
constexpr useconds_t kReceivePollUs = 30 * 1000;
constexpr useconds_t kAfterReceiveWaitUs = 100 * 1000;
constexpr useconds_t kBeforeCompareUs = 100 * 1000;
constexpr useconds_t kAfterModemTestUs = 2 * 1000;

// Each try pauses 30 ms in ReadChunkTry, so 15 short reads take about 450 ms plus the reads
// themselves.
constexpr int kReadTries = 15;
// Mismatched chunks a mode sends again; the next mismatch fails the port.
constexpr int kToleratedMismatches = 3;
// A wait prints a dot on every this many unsuccessful polls.
constexpr int kPollsPerDot = 100;

// One PortIoTest call: the port's working storage and its verdict.
struct PortIo {
    PortIoWork work;
    // Starts false and is only ever set, so a single failure anywhere marks the port failed.
    bool failed;
};

void PrintDot() {
    printf(".");
    fflush(stdout);
}

// Marks the port failed and logs one record whose message names the mode.
void Fail(PortIo& io, const char* format, const char* modeName) {
    io.failed = true;
    // The card number is taken from the controller's index + 1.
    LogFailure(-1, io.work.controller->index + 1, io.work.port + 1, kTestPortIo, format, modeName);
}

// Polls without a pause until the transmit FIFO is empty. False on time-out.
bool DrainWait(PortIoWork& w) {
    w.tx = 0;
    w.rx = 0;
    for (int polls = 1;; ++polls) {
        GetFifoCnt(w.fd, w.port, &w.tx, &w.rx, w.controller);
        // Expiry is tested before the count, so an empty FIFO seen after the deadline still counts
        // as a time-out.
        if (WaitClockExpired(w.clock)) return false;
        if (w.tx == 0) return true;
        if (polls % kPollsPerDot == 0) PrintDot();
        // There is no sleep, so this polls as fast as the FIFO count returns.
        ReadWaitClock(&w.clock);
    }
}

// Polls every 30 ms until exactly one chunk is waiting in the receive FIFO,
// on the clock the drain wait started. False on time-out.
bool ReceiveWait(PortIoWork& w) {
    w.tx = 0;
    w.rx = 0;
    for (int polls = 1;; ++polls) {
        GetFifoCnt(w.fd, w.port, &w.tx, &w.rx, w.controller);
        if (WaitClockExpired(w.clock)) return false;
        // Exact equality: if more than one chunk is waiting, the loop keeps polling until the
        // clock expires.
        if (w.rx == kPortIoChunkBytes) return true;
        if (polls % kPollsPerDot == 0) PrintDot();
        usleep(kReceivePollUs);
        ReadWaitClock(&w.clock);
    }
}

// Reads the chunk whole; a short read is dropped and asked for again.
bool ReadChunk(PortIoWork& w) {
    for (int tries = 0; tries < kReadTries; ++tries) {
        if (ReadChunkTry(w) == kPortIoChunkBytes) return true;
    }
    return false;
}

// The four chunks of one mode. Returns at the first failed step.
void ChunkLoop(PortIo& io, const InterfaceModeRow& mode) {
    PortIoWork& w = io.work;
    const int portNumber = w.port + 1;
    int mismatches = 0;
    int chunk = 0;
    while (chunk < kPortIoChunks) {
        PrintDot();
        LoadChunk(w, chunk);

        // The clock starts here and is not restarted, so the drain, the write, the 100 ms pause
        // and the receive wait all share one deadline.
        StartWaitClock(&w.clock);
        if (!DrainWait(w)) {
            Fail(io, "Send wait period exceeded in mode %s", mode.name);
            printf("\nERROR: Port %d send buffer wait time expired in mode %s\n", portNumber, mode.name);
            return;
        }
        if (WritePortData(w.fd, w.port, kPortIoChunkBytes, w.send, DataModeBlock, 0, w.controller) !=
            kPortIoChunkBytes) {
            Fail(io, "Send buffer failed in mode %s", mode.name);
            printf("\nERROR: Cannot send data to port %d in mode %s\n", portNumber, mode.name);
            return;
        }
        usleep(kBeforeReceiveWaitUs);
        const bool received = ReceiveWait(w);
        // This pause runs even after a time-out, before the failure is reported.
        usleep(kAfterReceiveWaitUs);
        if (!received) {
            Fail(io, "Read wait period exceeded in mode %s", mode.name);
            printf("\nERROR: Port %d read buffer wait time expired in mode %s\n", portNumber, mode.name);
            return;
        }
        if (!ReadChunk(w)) {
            Fail(io, "Read buffer failed in mode %s", mode.name);
            printf("\nERROR: Cannot read data from port %d in mode %s\n", portNumber, mode.name);
            return;
        }
        usleep(kBeforeCompareUs);
        // CompareData returns 0 on a match; any other value is the location printed in the
        // mismatch message.
        const int location = CompareData(w.send, w.receive, kPortIoChunkBytes);
        if (location != 0) {
            if (mismatches == kToleratedMismatches) {
                Fail(io, "Data comparison mismatch in mode %s", mode.name);
                printf("\nERROR: Data comparison mismatch for port %d at location %d in mode %s\n",
                       portNumber, location, mode.name);
                return;
            }
            ++mismatches;
        }
        // Both FIFOs are flushed after every chunk, matched or not, so a resent chunk starts from
        // empty FIFOs.
        FlushTxFifo(w.fd, w.port, w.controller);
        FlushRxFifo(w.fd, w.port, w.controller);
        // The chunk index only advances on a match, so a mismatched chunk is loaded and sent
        // again.
        if (location == 0) ++chunk;
    }
}

void PriorityByte(PortIo& io, const InterfaceModeRow& mode) {
    const int portNumber = io.work.port + 1;
    const PriorityByteResult r = SendPriorityByte(io.work);
    // Write and read failures are reported separately; the read is attempted even after a failed
    // write.
    if (r.writeFailed) {
        Fail(io, "Priority buffer send failed in mode %s", mode.name);
        printf("\nERROR: Cannot send data to priority buffer on port %d in mode %s\n", portNumber, mode.name);
    }
    if (r.readFailed) {
        Fail(io, "Priority buffer read failed in mode %s", mode.name);
        printf("\nERROR: Cannot read data from priority buffer on port %d in mode %s\n", portNumber,
               mode.name);
    } else if (r.differs) {
        Fail(io, "Priority buffer data mismatch in mode %s", mode.name);
        printf("\nERROR: Priority buffer data comparison mismatch for port %d in mode %s\n", portNumber,
               mode.name);
        // Only one byte is exchanged, so the printed index is always 0.
        if (DebugMode) printf("[%d] sent: %c - received: %c\n", 0, r.sent, r.received);
    }
}

// Everything one RS mode of the card type runs.
void ModePass(PortIo& io, const InterfaceModeRow& mode) {
    PortIoWork& w = io.work;
    const int portNumber = w.port + 1;
    // The 2 ms pause follows the call whatever its result.
    const int setResult = SetIntfMode(w.fd, w.port, mode.code, w.controller);
    usleep(kAfterModeSetUs);
    if (setResult != 0) {
        Fail(io, "Set %s interface mode failed.", mode.name);
        printf("\nERROR: Set interface mode %s on port %d\n", mode.name, portNumber);
        // A mode that cannot be set skips its chunks, priority byte and modem test, but later
        // modes still run.
        return;
    }
    printf("\nINFO: Testing port %d in mode %s\n", portNumber, mode.name);
    FlushTxFifo(w.fd, w.port, w.controller);
    FlushRxFifo(w.fd, w.port, w.controller);

    ChunkLoop(io, mode);
    PriorityByte(io, mode);

    if (mode.code == IntfMode::RS232) {
        // ModemControlTest logs its own MODEM CTRL records, so here only the flag is set and a
        // line printed.
        if (ModemControlTest(w.fd, w.controller, w.port, w.type->connector) != 0) {
            io.failed = true;
            printf("\nERROR: Port %d modem control test failed in mode %s\n", portNumber, mode.name);
        }
        usleep(kAfterModemTestUs);
    }
}

}  // namespace

void PortIoTest(int fd, int port, const CardType* cardType, Controller* controller) {
    PortIo io;
    StartPortIoWork(&io.work, fd, port, cardType, controller);
    io.failed = false;

    // The order of InterfaceModeTable decides the order in which modes are tested.
    for (const InterfaceModeRow& mode : InterfaceModeTable) {
        if ((cardType->modes & mode.modeBit) == 0) continue;
        ModePass(io, mode);
    }

    // The interrupt test runs whatever the mode passes found.
    const int interrupts = PortInterruptTest(fd, controller, cardType, port);
    if (!io.failed && interrupts != 0) io.failed = true;

    if (io.failed)
        printf("\nFAILED: Please review port %d error message(s) above.\n", port + 1);
    else
        printf("\nPASSED: Port %d is fully functional.\n", port + 1);
}
