/*
 * Runs the block loopback data test of one port. Each pattern row is started with BeginPatternRow
 * and filled block by block; each block is written, its echo is awaited by polling the receive
 * FIFO count against a baud-based time limit, and then it is read and compared byte by byte. After
 * the rows, the FIFOs are flushed and eight priority bytes taken from the last block are sent one
 * at a time and compared. The first failure logs a single record and returns -1.
 */
#include "port_loopback.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "channel_commands.h"
#include "elapsed.h"
#include "failure_log.h"
#include "find_mismatch.h"
#include "port_data.h"
#include "prod_state.h"
#include "titled_hex_dump.h"

// The same rows as the library's full list, kept here so that the production
// test owns what it sends.
const TestPattern ProdFullPatternList[] = {
    {PatternConstant, 0x00, 1},  {PatternConstant, 0xFF, 1},    {PatternConstant, 0xAA, 1},
    {PatternConstant, 0x55, 1},  {PatternTwoByte, 0x55AA, 2},   {PatternTwoByte, 0xFF00, 2},
    {PatternWalkingOne, 0, 8},   {PatternWalkingZero, 0, 8},    {PatternCounting, 0, 8},
    {PatternRandom, 0, 64},      {PatternEnd, 0, 0},
};

const TestPattern ProdShortPatternList[] = {
    {PatternRandom, 0, 8},
    {PatternEnd, 0, 0},
};

namespace {

constexpr const char* kTestName = "PORT I/O";
constexpr int kPriorityBytes = 8;
constexpr int kFirstPollPauseUs = 1000;
constexpr int kPollPauseUs = 10 * 1000;
constexpr int kBlockPauseUs = 10 * 1000;
constexpr int kFlushPauseUs = 10 * 1000;
constexpr int kPriorityPauseUs = 10 * 1000;

// In debug mode the first failing port thread stops every other one.
bool AbortRequested() { return DebugMode != 0 && AbortFlag.load() != 0; }

// Ends the calling port thread; its active count stays behind for the test
// cycle to clear.
[[noreturn]] void EndThread() { pthread_exit(nullptr); }

void PrintMismatchBytes(int position, const unsigned char* sent, const unsigned char* received) {
    printf("mismatch at buffer offset %d\n", position);
    printf("sent: %02x received: %02x\n", sent[position], received[position]);
}

}  // namespace

// At 115200 baud each byte costs 10/115200 s, about 86.8 µs, so the limit is kPatternBlockBytes ×
// 86.8 µs + 0.1 s.
double BlockTimeLimit(unsigned baud) { return kPatternBlockBytes * 10.0 / baud + 0.1; }

int portLoopbackDataTest(int fd, Controller* controller, int port, unsigned baud, int listSelector,
                         const char* modeName) {
    unsigned char sent[kPatternBlockBytes] = {};
    unsigned char received[kPatternBlockBytes];
    unsigned char status[kPatternBlockBytes];
    const int card = CardNumberOf(controller);
    const double limit = BlockTimeLimit(baud);
    // Any nonzero selector picks the full list.
    const TestPattern* list = listSelector != 0 ? ProdFullPatternList : ProdShortPatternList;

    for (const TestPattern* row = list; row->kind != PatternEnd; ++row) {
        BeginPatternRow(row);
        for (int block = 0; block < row->blocks; ++block) {
            // Overwrites the whole sent block, whose last contents are reused for the priority
            // bytes.
            FillPatternBlock(row, block, sent);
            if (WritePortData(fd, port, kPatternBlockBytes, sent, DataModeBlock, 0, controller) !=
                kPatternBlockBytes) {
                LogFailure(-1, card, port + 1, kTestName, "Send data failed in mode %s", modeName);
                return -1;
            }

            // Timing starts after the write returns, so the limit covers only the wait for the
            // echo.
            struct timeval start;
            gettimeofday(&start, nullptr);
            usleep(kFirstPollPauseUs);
            for (;;) {
                int txCount = 0;
                int rxCount = 0;
                if (GetFifoCnt(fd, port, &txCount, &rxCount, controller) != 0) {
                    LogFailure(-1, card, port + 1, kTestName, "GetFifoCnt failed");
                    return -1;
                }
                // The count is tested before the clock, so a block found complete is accepted even
                // if the limit has just passed.
                if (rxCount >= kPatternBlockBytes) break;
                struct timeval now;
                gettimeofday(&now, nullptr);
                const double elapsed = ElapsedSeconds(&now, &start);
                if (elapsed > limit) {
                    printf("max=%f delta=%f, txFifoCount=%d rxFifoCount=%d\n", limit, elapsed,
                           txCount, rxCount);
                    LogFailure(-1, card, port + 1, kTestName, "loopback data timeout in mode %s",
                               modeName);
                    return -1;
                }
                // Checked once per poll, so a debug abort ends a thread that is waiting for a slow
                // or missing echo.
                if (AbortRequested()) EndThread();
                usleep(kPollPauseUs);
            }

            // Cleared so bytes not overwritten by the read never hold data from the previous
            // block.
            memset(received, 0, sizeof received);
            memset(status, 0, sizeof status);
            if (ReadPortData(fd, port, received, status, kPatternBlockBytes, DataModeStatus, 0,
                             controller) != kPatternBlockBytes) {
                LogFailure(-1, card, port + 1, kTestName, "Read data failed in mode %s", modeName);
                return -1;
            }

            // p indexes both buffers; the first differing byte is the one reported.
            const int p = FindMismatch(received, sent, kPatternBlockBytes);
            if (p != -1) {
                if (DebugMode) {
                    printf("I/O error for card %d port %d block %d\n", card, port, block);
                    PrintMismatchBytes(p, sent, received);
                    TitledHexDump("tx data", sent, kPatternBlockBytes);
                    TitledHexDump("rx data", received, kPatternBlockBytes);
                    TitledHexDump("rx status", status, kPatternBlockBytes);
                    printf("\n");
                }
                LogFailure(-1, card, port + 1, kTestName,
                           "Compare fail (tx:%02x rx:%02x) location %d mode %s", sent[p],
                           received[p], p, modeName);
                return -1;
            }
            usleep(kBlockPauseUs);
        }
    }

    // Flushing removes anything left over from the block phase, so the priority read sees only the
    // eight bytes below.
    FlushTxFifo(fd, port, controller);
    FlushRxFifo(fd, port, controller);
    usleep(kFlushPauseUs);

    if (AbortRequested()) EndThread();

    // The priority bytes are the start of the last block sent.
    for (int i = 0; i < kPriorityBytes; ++i) {
        // Each byte goes out alone with the priority flag set and a pause after it. All eight are
        // then read back in one call with the same flag.
        if (WritePortData(fd, port, 1, &sent[i], DataModeStatus, 1, controller) != 1) {
            LogFailure(-1, card, port + 1, kTestName, "Send priority byte failed");
            return -1;
        }
        usleep(kPriorityPauseUs);
    }

    memset(received, 0, sizeof received);
    memset(status, 0, sizeof status);
    if (ReadPortData(fd, port, received, status, kPriorityBytes, DataModeStatus, 1, controller) !=
        kPriorityBytes) {
        LogFailure(-1, card, port + 1, kTestName, "Read priority byte failed in mode %s", modeName);
        return -1;
    }

    // Compares against the same first eight bytes of sent that were written.
    const int p = FindMismatch(received, sent, kPriorityBytes);
    if (p != -1) {
        if (DebugMode) {
            printf("I/O error (priority tx) for card %d port %d\n", card, port);
            PrintMismatchBytes(p, sent, received);
            TitledHexDump("tx data", sent, kPriorityBytes);
            TitledHexDump("rx data", received, kPriorityBytes);
        }
        LogFailure(-1, card, port + 1, kTestName,
                   "Compare fail (priority) (tx:%02x rx:%02x) location %d mode %s", sent[p],
                   received[p], p, modeName);
        return -1;
    }
    return 0;
}
