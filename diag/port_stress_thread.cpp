#include "port_stress_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "board.h"
#include "console.h"
#include "port_io_work.h"
#include "stop_key.h"
#include "stress_test.h"

namespace {

constexpr useconds_t kThreadStartUs = 100 * 1000;
constexpr useconds_t kAfterModeSetUs = 5 * 1000;
constexpr useconds_t kBeforeReceivePollUs = 100 * 1000;
constexpr useconds_t kReceivePollUs = 100 * 1000;
constexpr useconds_t kAfterReceiveWaitUs = 200 * 1000;
constexpr useconds_t kAfterReadUs = 10 * 1000;
constexpr useconds_t kBeforeCompareUs = 100 * 1000;
constexpr useconds_t kAfterChunkUs = 100 * 1000;

constexpr int kReadTries = 15;
// Mismatched chunks a mode sends again; the next mismatch ends the mode.
constexpr int kToleratedMismatches = 3;
// A wait or the read prints a dot on every this many unsuccessful tries.
constexpr int kTriesPerDot = 10;

constexpr const char* kFailedMessage = "Stress test failed. Run port test for more info.";

// Everything one port thread keeps; nothing of it is shared.
struct PortStress {
    PortIoWork work;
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

void LockedFifoCount(PortIoWork& w) {
    pthread_mutex_lock(&StressLock);
    GetFifoCnt(w.fd, w.port, &w.tx, &w.rx, w.controller);
    pthread_mutex_unlock(&StressLock);
}

// Polls without a pause until the transmit FIFO is empty.
WaitEnd DrainWait(PortStress& s) {
    PortIoWork& w = s.work;
    w.tx = 0;
    w.rx = 0;
    for (int polls = 1;; ++polls) {
        LockedFifoCount(w);
        if (WaitClockExpired(w.clock)) return WaitEnd::TimedOut;
        if (w.tx == 0) return WaitEnd::Done;
        ReadWaitClock(&w.clock);
        if (polls % kTriesPerDot == 0) LockedDot();
        if (StopCheck(s)) return WaitEnd::Stopped;
    }
}

// On a clock of its own, polls every 100 ms until exactly one chunk waits
// in the receive FIFO.
WaitEnd ReceiveWait(PortStress& s) {
    PortIoWork& w = s.work;
    StartWaitClock(&w.clock);
    usleep(kBeforeReceivePollUs);
    ReadWaitClock(&w.clock);
    w.tx = 0;
    w.rx = 0;
    for (int polls = 1;; ++polls) {
        LockedFifoCount(w);
        if (WaitClockExpired(w.clock)) return WaitEnd::TimedOut;
        if (w.rx == kPortIoChunkBytes) return WaitEnd::Done;
        usleep(kReceivePollUs);
        ReadWaitClock(&w.clock);
        if (polls % kTriesPerDot == 0) LockedDot();
        if (StopCheck(s)) return WaitEnd::Stopped;
    }
}

// Reads the chunk whole, at most 15 tries; Done, TimedOut (all tries short)
// or Stopped.
WaitEnd ReadChunk(PortStress& s) {
    for (int tries = 1; tries <= kReadTries; ++tries) {
        const int got = ReadChunkTry(s.work);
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
    PortIoWork& w = s.work;
    const int portNumber = w.port + 1;
    int mismatches = 0;
    // Set by a mismatch; cleared only when a chunk has been read back whole,
    // so the chunk is sent again until it is.
    bool resend = false;
    int chunk = 0;
    while (chunk < kPortIoChunks) {
        if (chunk == 0) LockedDot();
        LoadChunk(w, chunk);

        StartWaitClock(&w.clock);
        const WaitEnd drained = DrainWait(s);
        if (drained == WaitEnd::Stopped) return;
        if (drained == WaitEnd::TimedOut) {
            s.failed = true;
            printf("\nERROR: Port %d send buffer wait time expired in mode %s\n", portNumber, mode.name);
        } else if (WritePortData(w.fd, w.port, kPortIoChunkBytes, w.send, DataModeBlock, 0, w.controller) !=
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
                const int location = CompareData(w.send, w.receive, kPortIoChunkBytes);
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
        FlushTxFifo(w.fd, w.port, w.controller);
        FlushRxFifo(w.fd, w.port, w.controller);
        usleep(kAfterChunkUs);
        if (!resend) ++chunk;
    }
}

// The mode's priority byte; lines only.
void PriorityByte(PortStress& s, const InterfaceModeRow& mode) {
    const int portNumber = s.work.port + 1;
    const PriorityByteResult r = SendPriorityByte(s.work);
    if (r.writeFailed) {
        s.failed = true;
        printf("\nERROR: Cannot send data to priority buffer on port %d in mode %s\n", portNumber, mode.name);
    }
    if (r.readFailed) {
        s.failed = true;
        printf("\nERROR: Cannot read data from priority buffer on port %d in mode %s\n", portNumber,
               mode.name);
    } else if (r.differs) {
        s.failed = true;
        printf("\nERROR: Priority buffer data comparison mismatch for port %d in mode %s\n", portNumber,
               mode.name);
    }
}

// One supported RS mode: set it, the chunks, the priority byte. Returns with
// s.stop set when the thread must stop.
void ModePass(PortStress& s, const InterfaceModeRow& mode) {
    PortIoWork& w = s.work;
    const int setResult = SetIntfMode(w.fd, w.port, mode.code, w.controller);
    usleep(kAfterModeSetUs);
    if (setResult != 0) {
        s.failed = true;
        printf("\nERROR: Set interface mode %s on port %d\n", mode.name, w.port + 1);
        return;
    }
    FlushTxFifo(w.fd, w.port, w.controller);
    FlushRxFifo(w.fd, w.port, w.controller);
    ChunkLoop(s, mode);
    if (StopCheck(s)) return;
    PriorityByte(s, mode);
    StopCheck(s);
}

}  // namespace

void* PortStressThread(void* arg) {
    const StressThreadArg* record = static_cast<const StressThreadArg*>(arg);
    PortStress s;
    StartPortIoWork(&s.work, record->fd, record->port, record->cardType, record->controller);
    s.stop = false;
    s.failed = false;
    usleep(kThreadStartUs);

    while (!s.stop) {
        if (StopCheck(s)) break;
        for (const InterfaceModeRow& mode : InterfaceModeTable) {
            if ((s.work.type->modes & mode.modeBit) != 0) {
                ModePass(s, mode);
                if (s.stop) break;
            }
            if (StopCheck(s)) break;
        }
    }

    if (s.failed) {
        pthread_mutex_lock(&StressLock);
        LogFailure(-1, s.work.controller->index + 1, s.work.port + 1, kTestStress, "%s", kFailedMessage);
        pthread_mutex_unlock(&StressLock);
    }
    return nullptr;
}
