#include "port_stress_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board.h"
#include "console.h"
#include "port_io_pattern.h"
#include "stop_key.h"
#include "stress_test.h"
#include "wait_clock.h"

namespace {

constexpr useconds_t kThreadStartUs = 100 * 1000;
constexpr useconds_t kAfterModeSetUs = 5 * 1000;
constexpr useconds_t kChunkCopyPauseUs = 20 * 1000;
constexpr useconds_t kBeforeReceivePollUs = 100 * 1000;
constexpr useconds_t kReceivePollUs = 100 * 1000;
constexpr useconds_t kAfterReceiveWaitUs = 200 * 1000;
constexpr useconds_t kBeforeReadUs = 30 * 1000;
constexpr useconds_t kAfterReadUs = 10 * 1000;
constexpr useconds_t kBeforeCompareUs = 100 * 1000;
constexpr useconds_t kAfterChunkUs = 100 * 1000;
constexpr useconds_t kPriorityPauseUs = 10 * 1000;

constexpr int kReadTries = 15;
// Mismatched chunks a mode sends again; the next mismatch ends the mode.
constexpr int kToleratedMismatches = 3;
// A wait or the read prints a dot on every this many unsuccessful tries.
constexpr int kTriesPerDot = 10;

constexpr const char* kFailedMessage = "Stress test failed. Run port test for more info.";

// Everything one port thread keeps; nothing of it is shared.
struct PortStress {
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
    bool stop;    // the thread's copy of StopRequested
    bool failed;  // any step of the run failed; never cleared
};

enum class WaitEnd { Done, TimedOut, Stopped };

void LockedDot() {
    pthread_mutex_lock(&StressLock);
    printf(".");
    fflush(stdout);
    pthread_mutex_unlock(&StressLock);
}

// Reads a key and takes over a stop request. True when the thread must stop.
bool StopCheck(PortStress& s) {
    pthread_mutex_lock(&StressLock);
    CheckStopKey();
    if (StopRequested) s.stop = true;
    pthread_mutex_unlock(&StressLock);
    return s.stop;
}

void LockedFifoCount(PortStress& s) {
    pthread_mutex_lock(&StressLock);
    GetFifoCnt(s.fd, s.port, &s.tx, &s.rx, s.controller);
    pthread_mutex_unlock(&StressLock);
}

// Polls without a pause until the transmit FIFO is empty.
WaitEnd DrainWait(PortStress& s) {
    s.tx = 0;
    s.rx = 0;
    for (int polls = 1;; ++polls) {
        LockedFifoCount(s);
        if (WaitClockExpired(s.clock)) return WaitEnd::TimedOut;
        if (s.tx == 0) return WaitEnd::Done;
        ReadWaitClock(&s.clock);
        if (polls % kTriesPerDot == 0) LockedDot();
        if (StopCheck(s)) return WaitEnd::Stopped;
    }
}

// On a clock of its own, polls every 100 ms until exactly one chunk waits
// in the receive FIFO.
WaitEnd ReceiveWait(PortStress& s) {
    StartWaitClock(&s.clock);
    usleep(kBeforeReceivePollUs);
    ReadWaitClock(&s.clock);
    s.tx = 0;
    s.rx = 0;
    for (int polls = 1;; ++polls) {
        LockedFifoCount(s);
        if (WaitClockExpired(s.clock)) return WaitEnd::TimedOut;
        if (s.rx == kPortIoChunkBytes) return WaitEnd::Done;
        usleep(kReceivePollUs);
        ReadWaitClock(&s.clock);
        if (polls % kTriesPerDot == 0) LockedDot();
        if (StopCheck(s)) return WaitEnd::Stopped;
    }
}

// Reads the chunk whole, at most 15 tries; Done, TimedOut (all tries short)
// or Stopped.
WaitEnd ReadChunk(PortStress& s) {
    for (int tries = 1; tries <= kReadTries; ++tries) {
        memset(s.receive, 0, sizeof s.receive);
        memset(s.status, 0, sizeof s.status);
        usleep(kBeforeReadUs);
        const int got = ReadPortData(s.fd, s.port, s.receive, s.status, kPortIoChunkBytes, DataModeBlock, 0,
                                     s.controller);
        usleep(kAfterReadUs);
        if (got == kPortIoChunkBytes) return WaitEnd::Done;
        if (tries % kTriesPerDot == 0) LockedDot();
        if (StopCheck(s)) return WaitEnd::Stopped;
    }
    return WaitEnd::TimedOut;
}

// The four chunks of one mode. A failed step is printed and the loop goes
// on; it ends after the last chunk, on the mode's fourth mismatch, or at once
// when the stop flag is set.
void ChunkLoop(PortStress& s, const InterfaceModeRow& mode) {
    const int portNumber = s.port + 1;
    int mismatches = 0;
    // Set by a mismatch; cleared only when a chunk has been read back whole,
    // so the chunk is sent again until it is.
    bool resend = false;
    int chunk = 0;
    while (chunk < kPortIoChunks) {
        if (chunk == 0) LockedDot();
        memset(s.send, 0, sizeof s.send);
        usleep(kChunkCopyPauseUs);
        memcpy(s.send, PortIoChunk(s.pattern, chunk), kPortIoChunkBytes);
        usleep(kChunkCopyPauseUs);

        StartWaitClock(&s.clock);
        const WaitEnd drained = DrainWait(s);
        if (drained == WaitEnd::Stopped) return;
        if (drained == WaitEnd::TimedOut) {
            s.failed = true;
            printf("\nERROR: Port %d send buffer wait time expired in mode %s\n", portNumber, mode.name);
        } else if (WritePortData(s.fd, s.port, kPortIoChunkBytes, s.send, DataModeBlock, 0, s.controller) !=
                   kPortIoChunkBytes) {
            s.failed = true;
            printf("\nERROR: Cannot send data to port %d in mode %s\n", portNumber, mode.name);
        }

        const WaitEnd received = ReceiveWait(s);
        if (received == WaitEnd::Stopped) return;
        usleep(kAfterReceiveWaitUs);
        if (received == WaitEnd::TimedOut) {
            s.failed = true;
            printf("\nERROR: Port %d read buffer wait time expired in mode %s\n", portNumber, mode.name);
        } else {
            const WaitEnd read = ReadChunk(s);
            if (read == WaitEnd::Stopped) return;
            if (read == WaitEnd::TimedOut) {
                s.failed = true;
                printf("\nERROR: Cannot read data from port %d in mode %s\n", portNumber, mode.name);
            } else {
                resend = false;
                usleep(kBeforeCompareUs);
                pthread_mutex_lock(&StressLock);
                const int location = CompareData(s.send, s.receive, kPortIoChunkBytes);
                pthread_mutex_unlock(&StressLock);
                if (location != 0) {
                    if (mismatches == kToleratedMismatches) {
                        printf("\nERROR: Data comparison mismatch for port %d at location %d in mode %s\n",
                               portNumber, location, mode.name);
                        s.failed = true;
                        return;
                    }
                    ++mismatches;
                    resend = true;
                }
            }
        }

        if (StopCheck(s)) return;
        FlushTxFifo(s.fd, s.port, s.controller);
        FlushRxFifo(s.fd, s.port, s.controller);
        usleep(kAfterChunkUs);
        if (!resend) ++chunk;
    }
}

// One byte through the priority path, out and back; lines only.
void PriorityByte(PortStress& s, const InterfaceModeRow& mode) {
    const int portNumber = s.port + 1;
    uint8_t sent = 0;
    uint8_t received = 0;
    memset(s.status, 0, sizeof s.status);
    FlushTxFifo(s.fd, s.port, s.controller);
    FlushRxFifo(s.fd, s.port, s.controller);
    sent = s.pattern.bytes[0];
    if (WritePortData(s.fd, s.port, 1, &sent, DataModeStatus, 1, s.controller) != 1) {
        s.failed = true;
        printf("\nERROR: Cannot send data to priority buffer on port %d in mode %s\n", portNumber, mode.name);
    }
    usleep(kPriorityPauseUs);
    if (ReadPortData(s.fd, s.port, &received, s.status, 1, DataModeStatus, 1, s.controller) != 1) {
        s.failed = true;
        printf("\nERROR: Cannot read data from priority buffer on port %d in mode %s\n", portNumber,
               mode.name);
    } else if (received != sent) {
        s.failed = true;
        printf("\nERROR: Priority buffer data comparison mismatch for port %d in mode %s\n", portNumber,
               mode.name);
    }
}

// One supported RS mode: set it, the chunks, the priority byte. Returns with
// s.stop set when the thread must stop.
void ModePass(PortStress& s, const InterfaceModeRow& mode) {
    const int setResult = SetIntfMode(s.fd, s.port, mode.code, s.controller);
    usleep(kAfterModeSetUs);
    if (setResult != 0) {
        s.failed = true;
        printf("\nERROR: Set interface mode %s on port %d\n", mode.name, s.port + 1);
        return;
    }
    FlushTxFifo(s.fd, s.port, s.controller);
    FlushRxFifo(s.fd, s.port, s.controller);
    ChunkLoop(s, mode);
    if (StopCheck(s)) return;
    PriorityByte(s, mode);
    StopCheck(s);
}

}  // namespace

void* PortStressThread(void* arg) {
    const StressThreadArg* record = static_cast<const StressThreadArg*>(arg);
    PortStress s;
    memset(&s, 0, sizeof s);
    s.fd = record->fd;
    s.port = record->port;
    s.type = record->cardType;
    s.controller = record->controller;
    BuildPortIoPattern(&s.pattern);
    usleep(kThreadStartUs);

    while (!s.stop) {
        if (StopCheck(s)) break;
        for (const InterfaceModeRow& mode : InterfaceModeTable) {
            if ((s.type->modes & mode.modeBit) != 0) {
                ModePass(s, mode);
                if (s.stop) break;
            }
            if (StopCheck(s)) break;
        }
    }

    if (s.failed) {
        pthread_mutex_lock(&StressLock);
        LogFailure(-1, s.controller->index + 1, s.port + 1, kTestStress, "%s", kFailedMessage);
        pthread_mutex_unlock(&StressLock);
    }
    return nullptr;
}
