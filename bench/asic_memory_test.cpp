/*
 * Runs the interactive ASIC memory test. AskSettings gathers the pattern, the seed or user bytes
 * and the pass count. RunAsicMemoryTest then loops over passes, patterns and mapped windows,
 * sending each step through RunStep. For a byte pattern, RunStep fills the buffer with
 * FillAsicMemoryPattern and checks it with TestWindowArea, which writes the whole port area,
 * pauses, and reads it back through AsicMemoryReadByte. Pattern 7 calls ModuleBuiltInTest instead,
 * which hands the card to the driver. A failed step marks card 0 failed and asks the operator
 * whether to quit.
 */
#include "asic_memory_test.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_state.h"
#include "board.h"
#include "board_trace.h"
#include "byte_format.h"
#include "console.h"
#include "hex_byte_prompt.h"
#include "register_window.h"

// Starts as ReadRegByte. TestWindowArea reads back through this pointer, while the "ucode" dump
// calls ReadRegByte directly.
uint8_t (*AsicMemoryReadByte)(const volatile void* address) = ReadRegByte;

namespace {

const char* const kTitle = "\n Asic Memory\n\n\n";
constexpr int kWritePauseMs = 20;
constexpr int kDefaultPasses = 256;

// What the operator chose.
struct MemoryTestSettings {
    // The menu answer, 0 to 8. A 0 stays Auto here until RunAsicMemoryTest expands it into
    // patterns 1 to 7.
    int pattern = kMemAuto;
    int seed = 0;
    int passes = kDefaultPasses;  // 0 = no limit
    // Filled only for pattern 8, and only the first userCount bytes are used.
    uint8_t userBytes[kMaxHexBytes] = {};
    int userCount = 0;
};

void NewScreen() {
    ClearScreen();
    printf("%s", kTitle);
}

int AskPattern() {
    ClearScreen();
    printf("%s   0 - Auto\n   1 - 55 AA 55 AA\n   2 - 00 FF 00 FF\n   3 - Walking 1's\n   4 - Walking 0's\n"
           "   5 - Incrementing bytes\n   6 - Pseudo-random\n   7 - module bultin test\n   8 - user specified\n\n"
           " Enter number of pattern [0]: ",
           kTitle);
    // Called with the last menu entry, 8, and with Auto as the default that the prompt shows as
    // [0].
    return ReadNumberDefault(kMemLastPattern, kMemAuto);
}

MemoryTestSettings AskSettings() {
    MemoryTestSettings s;
    s.pattern = AskPattern();
    if (s.pattern == kMemPseudoRandom) {
        NewScreen();
        printf(" Enter pattern seed value [0]: ");
        s.seed = ReadNumberDefault(INT_MAX, 0);
        // Seeded once, before any pass, so the same seed gives the same pseudo-random bytes. When
        // another pattern is chosen this test never seeds the generator, so Auto's pattern 6 runs
        // on whatever state rand() is in.
        srand(static_cast<unsigned>(s.seed));
    } else if (s.pattern == kMemUserBytes) {
        s.userCount = AskHexBytes(kTitle, s.userBytes);
    }
    NewScreen();
    printf(" Enter number of passes (0 == run forever) [256]: ");
    s.passes = ReadNumberDefault(INT_MAX, kDefaultPasses);
    return s;
}

// Writes the buffer into the window's port areas byte by byte, waits, and reads
// it back in the same order; prints every byte that differs. True when none did.
bool TestWindowArea(volatile uint8_t* window, const uint8_t* written) {
    // Only the port area, kPortAreaBytes long from kPortAreaOffset, is tested, not the whole
    // window.
    volatile uint8_t* area = window + kPortAreaOffset;
    // Every byte is written before any is read back, so a cell changed by a later write shows up
    // as a mismatch. The 20 ms pause comes between the two loops.
    for (int off = 0; off < kPortAreaBytes; ++off) WriteRegByte(area + off, written[off]);
    SleepMs(kWritePauseMs);
    bool passed = true;
    for (int off = 0; off < kPortAreaBytes; ++off) {
        uint8_t read = AsicMemoryReadByte(area + off);
        // The loop does not stop at the first mismatch: every differing offset is printed.
        if (read == written[off]) continue;
        passed = false;
        // FormatByteBits hands back one static buffer: print each before the next.
        printf("\noffset 0x%04x wrote: 0x%02x (%s)\n", off, written[off], FormatByteBits(written[off]));
        printf("               read: 0x%02x (%s)\n", read, FormatByteBits(read));
    }
    return passed;
}

// One pattern on one window. True when the step passed.
bool RunStep(int fd, Controller* controller, const MemoryTestSettings& s, int pattern, long long pass,
             volatile uint8_t* window) {
    // Pattern 7 ignores the window and the buffer. Since RunAsicMemoryTest calls this for each
    // mapped window, the driver's test runs once per mapped window in every pass.
    if (pattern == kMemModuleTest) {
        if (ModuleBuiltInTest(fd, controller) == 0) return true;
        printf("\nfailed module built-in test\n");
        return false;
    }
    uint8_t buffer[kPortAreaBytes];
    FillAsicMemoryPattern(pattern, pass, s.userBytes, s.userCount, buffer);
    return TestWindowArea(window, buffer);
}

bool AnyWindowMapped() {
    for (volatile uint8_t* window : orbelPtr)
        if (window != nullptr) return true;
    return false;
}

}  // namespace

// Each byte depends on step = off + pass, so each pass shifts the pattern by one position and a
// cell sees different values over the passes. Pattern 7 and Auto fall to the default and leave
// zeros.
void FillAsicMemoryPattern(int pattern, long long pass, const uint8_t* userBytes, int userCount,
                           uint8_t* buffer) {
    for (int off = 0; off < kPortAreaBytes; ++off) {
        long long step = off + pass;
        // Example, pass 1: off 0 is step 1, giving 0x02; off 7 is step 8, giving 0x01. The set bit
        // walks one place per offset and per pass.
        uint8_t walkingOne = static_cast<uint8_t>(1u << (step % 8));
        uint8_t b = 0;
        switch (pattern) {
            // In pass 1, off 0 is step 1 (odd), so 0xAA, and off 1 gets 0x55. In pass 2 every
            // offset swaps.
            case kMem55AA: b = step % 2 == 0 ? 0x55 : 0xAA; break;
            case kMem00FF: b = step % 2 == 0 ? 0x00 : 0xFF; break;
            case kMemWalkingOnes: b = walkingOne; break;
            case kMemWalkingZeros: b = static_cast<uint8_t>(~walkingOne); break;
            // off % 255 restarts every 255 bytes. In pass 1, off 254 gives 255 and off 255 gives
            // 1. The % 256 wraps large passes: pass 300 at off 0 gives 44.
            case kMemIncrementing: b = static_cast<uint8_t>((off % 255 + pass) % 256); break;
            // Draws one rand() per byte and keeps the low 8 bits, so the bytes follow the call
            // order since srand.
            case kMemPseudoRandom: b = static_cast<uint8_t>(rand() & 0xff); break;
            // Repeats the user's bytes shifted by pass. With userCount 3 in pass 1, off 0 takes
            // userBytes[1] and off 2 takes userBytes[0].
            case kMemUserBytes: b = userBytes[step % userCount]; break;
            default: break;
        }
        buffer[off] = b;
    }
}

int ModuleBuiltInTest(int fd, Controller* controller) {
    if (DebugTrace) {
        printf("\n\n");
        printf("****** MEMORY TEST FOR CARD ******\n");
        printf("DEVID = %d\n", controller->devID);
        printf("SLOT = %d\n", controller->slot);
        printf("2ND ASIC = %d\n", controller->has_2nd_asic);
        printf("CARD = %d\n", controller->card);
        printf("INDEX = %d\n", controller->index);
    }
    AsicMemTestRequest req;
    // Zeroed so that failCount, and every field not set below, start at zero.
    memset(&req, 0, sizeof req);
    req.asic = controller->has_2nd_asic;
    req.controller = ControllerAddress(controller);
    int result = DriverRequest(fd, CodeAsicMemTest, &req);
    // A negative driver result is passed back unchanged, before failCount is looked at.
    if (result < 0) return result;
    if (req.failCount != 0) {
        printf("\n");
        // The record holds at most kMemTestMaxFailures entries. A larger failCount prints only
        // those, but the full count is still returned.
        uint32_t shown = req.failCount < kMemTestMaxFailures ? req.failCount : kMemTestMaxFailures;
        for (uint32_t i = 0; i < shown; ++i) {
            const MemTestFailure& f = req.failures[i];
            printf(" offset %04lx: wrote %02lx read %02lx\n", static_cast<unsigned long>(f.offset),
                   static_cast<unsigned long>(f.valueWritten), static_cast<unsigned long>(f.valueRead));
        }
    }
    // RunStep treats any nonzero value as a failed step, including a negative request error.
    return static_cast<int>(req.failCount);
}

void RunAsicMemoryTest(int fd, Controller* controller) {
    MemoryTestSettings s = AskSettings();
    NewScreen();
    printf(" Starting test: pattern=%d, seed=%d, numPasses=%d\n", s.pattern, s.seed, s.passes);
    // Shows the first window's port area before the test writes over it.
    if (orbelPtr[0] != nullptr) {
        uint8_t ucode[kPortAreaBytes];
        for (int off = 0; off < kPortAreaBytes; ++off) ucode[off] = ReadRegByte(orbelPtr[0] + kPortAreaOffset + off);
        TitledHexDump("ucode", ucode, kPortAreaBytes);
    }
    if (!AnyWindowMapped()) {
        // Every step would be skipped: a limited run would end without a
        // word, and one without a limit would never end by itself.
        if (s.passes == 0) printf(" No ASIC register window is mapped: nothing to test.\n");
        return;
    }
    // Auto runs patterns 1 to 7 in every pass, ending with the module test. Pattern 8 runs only
    // when chosen; a single choice gives first == last.
    int first = s.pattern == kMemAuto ? kMem55AA : s.pattern;
    int last = s.pattern == kMemAuto ? kMemModuleTest : s.pattern;
    // With passes 0 the condition stays true forever. Passes count from 1, so
    // FillAsicMemoryPattern first sees pass 1.
    for (long long pass = 1; s.passes == 0 || pass <= s.passes; ++pass) {
        for (int pattern = first; pattern <= last; ++pattern) {
            for (int k = 0; k < kAsicWindowCount; ++k) {
                volatile uint8_t* window = orbelPtr[k];
                if (window == nullptr) continue;
                printf("pass %d pattern %d asic %d  ", static_cast<int>(pass), pattern, k);
                fflush(stdout);
                if (RunStep(fd, controller, s, pattern, pass, window)) {
                    printf("OK\n");
                    continue;
                }
                // Any failed step marks card 0, whose windows orbelPtr holds. Only q or Q ends the
                // test; any other answer goes on to the next window.
                CardStatsTable[0].failed = -1;
                printf(" Enter 'Q' to Quit, Enter to continue: ");
                if (strcasecmp(ReadLine(), "q") == 0) return;
            }
        }
    }
}
