/*
 * In diagnostic builds, tests one looped-back port by sending each block of the full pattern list
 * and polling the receive FIFO until the whole block has arrived or a baud-derived time limit runs
 * out. Each block read back is compared with what was sent. After the blocks, both FIFOs are
 * flushed, and eight single-byte priority transfers are written and then read back in one request.
 * Any failure prints a short reason and ends the test at once.
 */
#include "loopback_test.h"

#if defined(TIDE_PROFILE_DIAG)

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board_trace.h"
#include "channel_commands.h"
#include "elapsed.h"
#include "hex_dump.h"
#include "port_data.h"
#include "test_pattern.h"

namespace {

// The priority bytes are taken from the start of `sent`, so this count must stay within
// kPatternBlockBytes.
constexpr int kPriorityBytes = 8;

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Waits until a whole block sits in the receive FIFO. Returns 0, or -1 after
// printing why not.
int WaitForBlock(int fd, Controller* controller, int port, double limit) {
    struct timeval start;
    gettimeofday(&start, nullptr);
    // The first poll comes 1 ms after the start time is taken, so `elapsed` already includes that
    // sleep.
    SleepMs(1);
    for (;;) {
        int txCount = 0;
        int rxCount = 0;
        if (GetFifoCnt(fd, port, &txCount, &rxCount, controller) != 0) {
            printf(" GetFifoCnt failed ");
            return -1;
        }
        // Only a full block ends the wait; a partial count keeps the loop polling until the limit
        // passes.
        if (rxCount >= kPatternBlockBytes) return 0;
        struct timeval now;
        gettimeofday(&now, nullptr);
        double elapsed = ElapsedSeconds(&now, &start);
        if (elapsed > limit) {
            printf("\nmax=%f delta=%f, txFifoCount=%d rxFifoCount=%d loopback data timeout\n", limit,
                   elapsed, txCount, rxCount);
            return -1;
        }
        SleepMs(1);
    }
}

}  // namespace

// With N bytes in a block, 9600 baud gives N * 10 / 9600 seconds plus 0.1. At 921600 baud the same
// block gets N / 92160 + 0.1 seconds.
double LoopbackBlockTimeLimit(unsigned int baud) { return kPatternBlockBytes * 10.0 / baud + 0.1; }

int portLoopbackDataTest(int fd, Controller* controller, int port, unsigned int baud) {
    uint8_t sent[kPatternBlockBytes];
    uint8_t received[kPatternBlockBytes];
    uint8_t status[kPatternBlockBytes];
    memset(sent, 0, sizeof(sent));
    const double limit = LoopbackBlockTimeLimit(baud);

    // Emptying both FIFOs first keeps leftover traffic from counting toward the first block or
    // spoiling its comparison.
    FlushRxFifo(fd, port, controller);
    FlushTxFifo(fd, port, controller);

    for (const TestPattern* row = FullPatternList; row->kind != PatternEnd; ++row) {
        BeginPatternRow(row);
        for (int b = 0; b < row->blocks; ++b) {
            // One progress dot for every four blocks, flushed so that it shows while the test is
            // still running.
            if (b % 4 == 0) {
                printf(".");
                fflush(stdout);
            }
            FillPatternBlock(row, b, sent);
            // A short write fails the test, because the wait below needs the whole block in the
            // loop.
            if (WritePortData(fd, port, kPatternBlockBytes, sent, DataModeBlock, 0, controller) !=
                kPatternBlockBytes) {
                printf(" send failure ");
                return -1;
            }
            if (WaitForBlock(fd, controller, port, limit) != 0) return -1;
            memset(received, 0, sizeof(received));
            memset(status, 0, sizeof(status));
            // Status mode is requested, so `status` receives the per-byte status; only the data
            // bytes are compared.
            if (ReadPortData(fd, port, received, status, kPatternBlockBytes, DataModeStatus, 0,
                             controller) != kPatternBlockBytes) {
                printf(" read data failed ");
                return -1;
            }
            if (memcmp(received, sent, kPatternBlockBytes) != 0) {
                printf(" mismatch ");
                // The hex dumps of both blocks appear only when tracing is on.
                if (TraceOn()) {
                    printf("TX:\n");
                    HexDump(sent, kPatternBlockBytes);
                    printf("RX:\n");
                    HexDump(received, kPatternBlockBytes);
                }
                return -1;
            }
            SleepMs(5);
        }
    }

    // The FIFOs are cleared and given 10 ms to settle, so the priority read sees only the eight
    // bytes sent next.
    FlushTxFifo(fd, port, controller);
    FlushRxFifo(fd, port, controller);
    SleepMs(10);

    // The first bytes of the last random block, one priority request each.
    for (int i = 0; i < kPriorityBytes; ++i) {
        // Each byte goes out as its own priority write, 10 ms apart; all eight are then read back
        // in a single priority request.
        if (WritePortData(fd, port, 1, &sent[i], DataModeStatus, 1, controller) != 1) {
            printf(" tx priority byte failed ");
            return -1;
        }
        SleepMs(10);
    }
    // The read must return exactly eight bytes; fewer fails, even when those bytes match.
    if (ReadPortData(fd, port, received, status, kPriorityBytes, DataModeStatus, 1, controller) !=
        kPriorityBytes) {
        printf(" read priority byte failed ");
        return -1;
    }
    if (memcmp(received, sent, kPriorityBytes) != 0) {
        printf(" mismatch ");
        return -1;
    }
    return 0;
}

#endif
