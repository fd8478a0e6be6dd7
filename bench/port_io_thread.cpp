// One port's IO or ASIC loopback test: passes of the pattern, block by block.
#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "board.h"
#include "card_threads.h"
#include "compare_data.h"
#include "modem_outputs.h"
#include "sleep_ms.h"

namespace {

constexpr int kMismatchesResent = 3;  // mismatching blocks sent again per pass; the next one fails
constexpr int kReadTries = 10;
constexpr long kWaitSeconds = 9;      // a wait runs out when more than this many whole seconds passed
constexpr int kDebugPauseMs = 5000;

enum class Wait { Ok, Expired, Stopped };

// What one port thread keeps for itself.
struct PortRun {
    int fd;
    int port;
    const CardType* type;
    Controller* controller;
    PortStats* stats;
    uint8_t pattern[kPatternBytes];
    uint8_t sent[kBlockBytes];
    uint8_t received[kBlockBytes];
    uint8_t status[kBlockBytes];
    int txCount;
    int rxCount;
    timeval start;
    timeval passTime;
    timeval waitStart;
    timeval now;
    bool stopped;
    bool failed;
    int mismatches;
    bool resend;
};

// Whole seconds from `from` to `to`; the microseconds are ignored.
long SecondsPassed(const timeval& from, const timeval& to) { return to.tv_sec - from.tv_sec; }

bool DurationReached(const PortRun& r) {
    return TestDuration != 0 && SecondsPassed(r.start, r.now) >= TestDuration;
}

void TakeStopRequest(PortRun& r) {
    if (StopIsRequested()) r.stopped = true;
}

bool MessageIsShown() {
    StatsLockGuard lock;
    return MessageShown.load() != 0;
}

// The DTR and RTS columns: the outputs as the port reports them (a failed
// read-back shows as 1).
void RefreshOutputs(PortRun& r) {
    {
        StatsLockGuard lock;
        r.stats->dtr = GetModemOutputState(r.fd, r.controller, r.port, 'D') != 0 ? 1 : 0;
    }
    StatsLockGuard lock;
    r.stats->rts = GetModemOutputState(r.fd, r.controller, r.port, 'R') != 0 ? 1 : 0;
}

void PollFifoCounts(PortRun& r) {
    StatsLockGuard lock;
    GetFifoCnt(r.fd, r.port, &r.txCount, &r.rxCount, r.controller);
}

// The two waits of a block: for the transmit FIFO to empty, polling again at
// once; or for the whole block to come back, polling every 30 ms. A wait runs
// out after more than 9 whole seconds; the duration or S stops the thread.
enum class WaitFor { TransmitEmpty, BlockReceived };

Wait WaitForFifo(PortRun& r, WaitFor what) {
    gettimeofday(&r.waitStart, nullptr);
    r.now = r.waitStart;
    r.txCount = r.rxCount = 0;
    while (!r.stopped) {
        PollFifoCounts(r);
        if (SecondsPassed(r.waitStart, r.now) > kWaitSeconds) return Wait::Expired;
        if (DurationReached(r)) {
            r.stopped = true;
            break;
        }
        if (what == WaitFor::TransmitEmpty ? r.txCount == 0 : r.rxCount == kBlockBytes) return Wait::Ok;
        if (what == WaitFor::BlockReceived) SleepMs(30);
        gettimeofday(&r.now, nullptr);
        TakeStopRequest(r);
    }
    return Wait::Stopped;
}

const char* const kXmitErrorLine = "\n%d:%d XMIT ERROR - result (%d) != datasize (%d) \n";
const char* const kRecvErrorLine = "\n%d:%d RECV ERROR - result (%d) != datasize (%d) \n";

// A send or receive failure of the block: one error of the port and one of
// `total` (Tx-errs or Rx-errs); in debug mode its line with the transfer's
// result, and a 5 s pause with the lock still held, so that every thread that
// needs it, the statistics screen included, waits while it is read.
void CountTransferFailure(PortRun& r, uint64_t& total, const char* debugLine, int result) {
    StatsLockGuard lock;
    r.stats->errors += 1;
    total += 1;
    if (DebugMode) {
        printf(debugLine, r.controller->index, r.port, result, kBlockBytes);
        SleepMs(kDebugPauseMs);
    }
    r.failed = true;
}

void WriteBlock(PortRun& r) {
    const int result = WritePortData(r.fd, r.port, kBlockBytes, r.sent, DataModeBlock, 0, r.controller);
    if (result != kBlockBytes) CountTransferFailure(r, TestTotals.txErrs, kXmitErrorLine, result);
    StatsLockGuard lock;
    if (result >= 1 && result <= kBlockBytes) {
        r.stats->written += result;
        TestTotals.txTotal += result;
    }
}

void CompareBlock(PortRun& r, int block) {
    r.resend = false;
    SleepMs(100);
    int location;
    {
        StatsLockGuard lock;
        location = CompareData(r.sent, r.received, kBlockBytes);
    }
    if (location == 0) {
        StatsLockGuard lock;
        r.stats->lastByte = static_cast<char>(r.received[block]);
    } else if (r.mismatches < kMismatchesResent) {
        r.mismatches += 1;
        r.resend = true;
    } else {
        StatsLockGuard lock;
        r.stats->errors += 1;
        TestTotals.cmpErrs += 1;
        if (DebugMode) {
            const int at = location == -1 ? 0 : location;
            printf("\n%d:%d COMP ERROR @ LOCATION %d\n", r.controller->index, r.port, location);
            printf("        SENT (%x - %c) RECV (%x - %c)\n", r.sent[at], r.sent[at], r.received[at],
                   r.received[at]);
            SleepMs(kDebugPauseMs);
        }
        r.failed = true;
    }
}

void ReadBlock(PortRun& r, int block) {
    int result = -1;
    for (int t = 0; t < kReadTries && !r.stopped; ++t) {
        memset(r.received, 0, sizeof r.received);
        memset(r.status, 0, sizeof r.status);
        result = ReadPortData(r.fd, r.port, r.received, r.status, kBlockBytes, DataModeBlock, 0, r.controller);
        if (result == kBlockBytes) break;
        SleepMs(10);
        gettimeofday(&r.now, nullptr);
        if (DurationReached(r)) {
            r.stopped = true;
            break;
        }
        TakeStopRequest(r);
    }
    if (result != kBlockBytes && !r.stopped) {
        CountTransferFailure(r, TestTotals.rxErrs, kRecvErrorLine, result);
    } else if (!r.stopped) {
        CompareBlock(r, block);
    }
    // A block that is sent again is counted once, when it is not sent again.
    if (!r.resend) {
        StatsLockGuard lock;
        if (result >= 1 && result <= kBlockBytes) {
            r.stats->read += result;
            TestTotals.rxTotal += result;
        }
    }
    SleepMs(30);
}

void ReceiveExpired(PortRun& r) {
    r.failed = true;
    printf("FAILED: Card %d (Port %d) [RECV: GET TX/RX COUNTS WAIT EXPIRED]\n", r.controller->index, r.port);
    CountTransferFailure(r, TestTotals.rxErrs, kRecvErrorLine, -1);
}

// One block; false when it ends the pass. `block` stays when the block is
// sent again.
bool RunBlock(PortRun& r, int& block) {
    if (!AsicLoopbackTest) RefreshOutputs(r);
    SleepMs(100);
    memcpy(r.sent, r.pattern + block * kBlockBytes, kBlockBytes);
    SleepMs(20);

    const Wait transmit = WaitForFifo(r, WaitFor::TransmitEmpty);
    if (transmit == Wait::Ok && !r.stopped) {
        WriteBlock(r);
    } else if (transmit == Wait::Expired && !r.stopped) {
        {
            StatsLockGuard lock;
            r.stats->errors += 1;
            TestTotals.txErrs += 1;
        }
        if (DebugMode) {
            printf("\n\nFAILED: Card %d (Port %d) [SEND: GET TX/RX COUNTS WAIT EXPIRED]\n", r.controller->index,
                   r.port);
            SleepMs(kDebugPauseMs);
        }
        r.failed = true;
        return false;  // no flushes: the pass ends here
    }

    const Wait receive = WaitForFifo(r, WaitFor::BlockReceived);
    SleepMs(200);
    if (receive == Wait::Ok && !r.stopped) {
        ReadBlock(r, block);
    } else if (receive == Wait::Expired && !r.stopped) {
        ReceiveExpired(r);
    }
    FlushTxFifo(r.fd, r.port, r.controller);
    FlushRxFifo(r.fd, r.port, r.controller);
    TakeStopRequest(r);
    if (r.failed) return false;
    SleepMs(100);
    if (!r.resend) ++block;
    return true;
}

void RunPass(PortRun& r) {
    TakeStopRequest(r);
    if (r.stopped) return;
    // A failure message is on screen in debug mode: hold until it is taken away.
    while (!r.stopped && MessageIsShown()) {
        if (!AsicLoopbackTest) RefreshOutputs(r);
        SleepMs(75);
        TakeStopRequest(r);
    }
    if (r.stopped) return;

    const int mode = SetIntfMode(r.fd, r.port, InterfaceMode, r.controller);
    SleepMs(20);
    if (mode != 0) {
        printf("\n\n FAILED: Could Not Set rsMode on [%s]\n\n", r.type->name);
        r.failed = true;
        return;
    }
    FlushTxFifo(r.fd, r.port, r.controller);
    FlushRxFifo(r.fd, r.port, r.controller);
    SleepMs(50);
    r.mismatches = 0;
    r.resend = false;
    for (int block = 0; block < kPatternBlocks && !r.stopped;) {
        if (!RunBlock(r, block)) break;
    }
}

}  // namespace

void BuildPortPattern(uint8_t* pattern) {
    for (int i = 0; i < kPatternBytes - 1; ++i) pattern[i] = static_cast<uint8_t>(0x21 + i % 94);
    pattern[kPatternBytes - 1] = 0;
}

void* PortIoThread(void* arg) {
    const BenchThreadArg* a = static_cast<const BenchThreadArg*>(arg);
    PortRun r{};
    r.fd = a->fd;
    r.port = a->port;
    r.type = a->cardType;
    r.controller = a->controller;
    r.stats = a->portStats;
    {
        StatsLockGuard lock;
        r.stats->port = r.port;
        r.stats->errors = 0;
        r.stats->read = 0;
        r.stats->written = 0;
        r.stats->dtr = 0;
        r.stats->rts = 0;
    }
    BuildPortPattern(r.pattern);
    gettimeofday(&r.start, nullptr);
    SleepMs(100);
    gettimeofday(&r.passTime, nullptr);

    while (!r.stopped && (TestDuration == 0 || SecondsPassed(r.start, r.passTime) <= TestDuration)) {
        RunPass(r);
        gettimeofday(&r.passTime, nullptr);
    }

    if (r.failed) {
        StatsLockGuard lock;
        const int position = FindCardStats(r.controller);
        if (position >= 0) {
            MarkCardFailed(&CardStatsTable[position],
                           AsicLoopbackTest ? "ASIC Loopback Test Failed" : "IO Transfer Test Failed");
        }
    }
    return nullptr;
}
