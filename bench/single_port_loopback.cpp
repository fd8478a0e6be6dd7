#include "single_port_loopback.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bench_state.h"
#include "board.h"
#include "byte_format.h"
#include "console.h"
#include "data_diff.h"
#include "loopback_settings.h"

namespace {

constexpr int kSettingsPauseMs = 50;
constexpr int kPollPauseMs = 10;
constexpr int kPollLimit = 100;  // about one second for the bytes to come back

// The first card's failed flag takes 1 when a block of this test fails.
constexpr int kLoopbackFailedMark = 1;

struct LoopbackBuffers {
    uint8_t sent[kLoopbackBlockMax];
    uint8_t received[kLoopbackBlockMax];
    uint8_t status[kLoopbackBlockMax];
};

void FlushFifos(int fd, int port, Controller* controller) {
    FlushTxFifo(fd, port, controller);
    FlushRxFifo(fd, port, controller);
}

void PreparePort(int fd, int port, const LoopbackSettings& settings, Controller* controller) {
    if (settings.modeAnswer == kLoopbackModeInternal) {
        SetInternalLoopback(fd, port, 1, controller);
    } else {
        SetInternalLoopback(fd, port, 0, controller);
        SetIntfMode(fd, port, LoopbackInterfaceMode(settings.modeAnswer), controller);
    }
    FlushFifos(fd, port, controller);
}

// Shows what a block that did not pass brought back: the count mismatch, the
// first differing byte with its bits, and the difference report. The dumps
// and the report never read past the 512 bytes a receive buffer holds,
// whatever count the driver reported.
void ShowBadBlock(const LoopbackBuffers& buffers, int blockSize, int count, int held) {
    if (count != blockSize)
        printf("Rx/Tx count mismatch sent %d bytes, received %d bytes\n", blockSize, count);
    const int common = blockSize < held ? blockSize : held;
    for (int i = 0; i < common; ++i) {
        const uint8_t tx = buffers.sent[i], rx = buffers.received[i];
        if (tx == rx) continue;
        printf("\nData mismatch at byte %d (%x) tx=0x%02x rx=0x%02x\n", i, i, tx, rx);
        printf("  tx: %s\n", FormatByteBits(tx));  // one static buffer: print each at once
        printf("  rx: %s\n", FormatByteBits(rx));
        break;
    }
    printf("\n");
    ReportDataDiff(buffers.sent, static_cast<uint32_t>(blockSize), buffers.received, static_cast<uint32_t>(held));
}

// Runs one block; true when it passed. A block fails at once, without read,
// dumps or report, when the FIFO count request fails or nothing came back:
// there is nothing of this block to show, and the receive buffer still holds
// the previous block's bytes.
bool RunBlock(int fd, int port, int blockNumber, const LoopbackSettings& settings, LoopbackBuffers* buffers,
              Controller* controller) {
    const int size = settings.blockSize;
    if (settings.resetFifos) FlushFifos(fd, port, controller);
    FillLoopbackBlock(settings, blockNumber, buffers->sent);

    bool failed = false;
    const int written = WritePortData(fd, port, size, buffers->sent, DataModeBlock, 0, controller);
    if (written != size) {
        printf("tx data error %d\n", written);
        failed = true;
    }

    int txCount = 0, count = 0;
    for (int poll = 0; poll < kPollLimit; ++poll) {
        SleepMs(kPollPauseMs);
        if (GetFifoCnt(fd, port, &txCount, &count, controller) < 0) return false;
        if (count == size) break;
    }
    if (count != size) {
        printf("timed out waiting for rx data. Expected %d bytes, got %d bytes\n", size, count);
        if (count == 0) return false;
    }

    if (ReadPortData(fd, port, buffers->received, buffers->status, count, DataModeBlock, 0, controller) != count) {
        printf("error reading rx data\n");
        failed = true;
    }
    const bool passed = !failed && count == size && memcmp(buffers->sent, buffers->received, size) == 0;
    const int held = count < 0 ? 0 : (count > kLoopbackBlockMax ? kLoopbackBlockMax : count);
    if (DebugMode || !passed) {
        printf("\n");
        TitledHexDump("tx data", buffers->sent, size);
        TitledHexDump("rx data", buffers->received, held);
    }
    if (passed) {
        printf(" OK\n");
        return true;
    }
    ShowBadBlock(*buffers, size, count, held);
    return false;
}

// The failed block's lines and the operator's answer: true to leave the port.
bool AskAfterFailure(int port, int blockNumber) {
    CardStatsTable[0].failed = kLoopbackFailedMark;
    printf("\n");
    printf(" Port %d FAIL at block %d\n", port + 1, blockNumber + 1);
    printf(" Enter 'Q' to Quit, Enter to continue: ");
    return strcasecmp(ReadLine(), "q") == 0;
}

}  // namespace

void RunSinglePortLoopback(int fd, Controller* controller) {
    LoopbackSettings settings;
    AskLoopbackSettings(fd, controller, CardStatsTable[0].ports, &settings);
    printf("port=%d baud=%d mode=%d pattern=%d seed=%d blocksize=%d resetfifos=%d\n", settings.lastPort + 1,
           settings.baudRate, settings.modeAnswer, settings.patternAnswer, settings.seed, settings.blockSize,
           settings.resetFifos);
    SleepMs(kSettingsPauseMs);

    LoopbackBuffers buffers;
    for (int port = settings.firstPort; port <= settings.lastPort; ++port) {
        PreparePort(fd, port, settings, controller);
        for (int block = 0; settings.blockCount == 0 || block < settings.blockCount; ++block) {
            printf("port %2d block %3d: ", port + 1, block + 1);
            fflush(stdout);
            if (RunBlock(fd, port, block, settings, &buffers, controller)) continue;
            if (AskAfterFailure(port, block)) break;
        }
    }
}
