/*
 * Gathers the single-port loopback settings through a fixed series of prompts and builds test
 * blocks from them. AskLoopbackSettings zeroes the record, then asks in order: ports, mode, baud
 * rate (set on the card as it is asked), pattern with its seed or bytes, block size, block count
 * and FIFO reset. FillLoopbackBlock reads the pattern fields to build each block. Its
 * pseudo-random pattern follows the srand call made when the seed was given.
 */
#include "loopback_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board.h"
#include "console.h"

namespace {

constexpr int kMaxBaudRate = 921600;
constexpr int kDefaultBaudRate = 115200;
constexpr int kMaxSeed = 2147483647;
constexpr int kMaxBlockCount = 134217727;
constexpr int kDefaultBlockCount = 16;
constexpr int kPatternCount = 7;

void AskPorts(int portCount, LoopbackSettings* settings) {
    ClearScreen();
    printf("%s Enter port number (0-%d 0==all) [0]: ", kLoopbackTitle, portCount);
    // The answer is 1-based and 0 selects every port. With four ports, answer 3 gives firstPort =
    // lastPort = 2, and answer 0 gives ports 0 to 3.
    int answer = ReadNumberDefault(portCount, 0);
    if (answer == 0) {
        settings->firstPort = 0;
        settings->lastPort = portCount - 1;
    } else {
        settings->firstPort = settings->lastPort = answer - 1;
    }
}

void AskBaudRate(int fd, Controller* controller, LoopbackSettings* settings) {
    for (;;) {
        ClearScreen();
        printf("%s Enter baud rate [115200]: ", kLoopbackTitle);
        int rate = ReadNumberDefault(kMaxBaudRate, kDefaultBaudRate);
        // Every chosen port gets the rate, whatever the earlier ones answered.
        bool refused = false;
        for (int port = settings->firstPort; port <= settings->lastPort; ++port) {
            if (SetBaudRate(fd, port, rate, controller) != 0) refused = true;
        }
        // A refused rate stays set on the ports that took it while the question is asked again.
        if (!refused) {
            settings->baudRate = rate;
            return;
        }
        printf("invalid baud rate: %u\n", static_cast<unsigned>(rate));
    }
}

}  // namespace

void AskLoopbackSettings(int fd, Controller* controller, int portCount, LoopbackSettings* settings) {
    // Zeroing first leaves seed and userByteCount at 0 when their questions are not asked.
    memset(settings, 0, sizeof *settings);
    AskPorts(portCount, settings);

    ClearScreen();
    printf("%s   0 - RS232\n   1 - RS422\n   2 - RS485 test\n   3 - Internal Loopback\n\n"
           " Enter number of desired mode [3]: ",
           kLoopbackTitle);
    settings->modeAnswer = ReadNumberDefault(kLoopbackModeInternal, kLoopbackModeInternal);

    AskBaudRate(fd, controller, settings);

    ClearScreen();
    printf("%s   0 - Pseudo-random\n   1 - Incrementing bytes\n   2 - Walking 1's\n   3 - Walking 0's\n"
           "   4 - 55 AA 55 AA\n   5 - 00 FF 00 FF\n   6 - user specified\n\n Enter number of pattern [0]: ",
           kLoopbackTitle);
    settings->patternAnswer = ReadNumberDefault(kPatternCount - 1, kLoopbackPatternRandom);
    if (settings->patternAnswer == kLoopbackPatternRandom) {
        ClearScreen();
        printf("%s Enter pattern seed value [0]: ", kLoopbackTitle);
        settings->seed = ReadNumberDefault(kMaxSeed, 0);
        srand(static_cast<unsigned>(settings->seed));
    } else if (settings->patternAnswer == kLoopbackPatternUser) {
        settings->userByteCount = AskHexBytes(kLoopbackTitle, settings->userBytes);
    }

    // An answer of 0 is asked again, so the block is never empty.
    do {
        ClearScreen();
        printf("%s Enter size of test block (1-512) [512]: ", kLoopbackTitle);
        settings->blockSize = ReadNumberDefault(kLoopbackBlockMax, kLoopbackBlockMax);
    } while (settings->blockSize == 0);

    ClearScreen();
    printf("%s Enter number of blocks (0==forever) [16]: ", kLoopbackTitle);
    settings->blockCount = ReadNumberDefault(kMaxBlockCount, kDefaultBlockCount);

    ClearScreen();
    printf("%s Reset FIFOs for each block? y/[n]: ", kLoopbackTitle);
    // Only a line equal to y, in either case, turns the reset on. Anything else, an empty line
    // included, leaves it off.
    settings->resetFifos = strcasecmp(ReadLine(), "y") == 0 ? 1 : 0;
}

int LoopbackInterfaceMode(int modeAnswer) {
    static const int kCodes[] = {IntfMode::RS232, IntfMode::RS422, IntfMode::RS485};
    return kCodes[modeAnswer];
}

void FillLoopbackBlock(const LoopbackSettings& settings, int blockNumber, uint8_t* block) {
    for (int k = 0; k < settings.blockSize; ++k) {
        // The position grows by one per block, not by a block's size. In block 2 the first byte is
        // at position 2, so incrementing starts with 0x02, walking 1's with 0x04 and walking 0's
        // with 0xFB.
        const unsigned at = static_cast<unsigned>(blockNumber + k);
        uint8_t byte = 0;
        switch (settings.patternAnswer) {
            case 0: byte = static_cast<uint8_t>(rand() & 0xff); break;
            case 1: byte = static_cast<uint8_t>(at % 256); break;
            case 2: byte = static_cast<uint8_t>(1u << (at % 8)); break;
            case 3: byte = static_cast<uint8_t>(~(1u << (at % 8))); break;
            case 4: byte = at % 2 == 0 ? 0x55 : 0xAA; break;
            case 5: byte = at % 2 == 0 ? 0x00 : 0xFF; break;
            // User bytes repeat every userByteCount positions. With three bytes, position 4 takes
            // userBytes[1].
            default: byte = settings.userBytes[at % static_cast<unsigned>(settings.userByteCount)]; break;
        }
        block[k] = byte;
    }
}
