/*
 * Generates the ASIC memory-test patterns and, outside bench builds, runs the driver's memory test
 * on each ASIC with them. InternalMemoryTest keeps one request record, carrying the controller
 * address, for all requests. TestAsic refills the ASIC, pattern and fail count before each of its
 * 64 requests and stops at the first failure. In the full form, the first ASIC's receive
 * processors are stopped around each ASIC, and flow control is re-initialised before they are
 * restarted.
 */
#include "memory_test.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel_commands.h"
#include "controller_setup.h"
#include "device.h"

void FillMemoryPattern(int pass, int pattern, uint8_t* buffer) {
    for (int j = 0; j < kMemTestPatternBytes; ++j) {
        // `n` shifts each pattern by the pass. For pass 2 and byte 3, n = 5, so pattern 4 writes
        // 0x20 and pattern 5 writes 0xDF.
        const int n = pass + j;
        uint8_t byte = 0;
        switch (pattern) {
            case 0: byte = 0x00; break;
            case 1: byte = 0xFF; break;
            case 2: byte = 0x55; break;
            case 3: byte = 0xAA; break;
            case 4: byte = static_cast<uint8_t>(1u << (n % 8)); break;
            case 5: byte = static_cast<uint8_t>(~(1u << (n % 8))); break;
            // Counts 0..254 and then wraps: n = 255 gives 0, and n = 300 gives 45.
            case 6: byte = static_cast<uint8_t>(n % 255); break;
            // Keeps only the low byte of each rand() value, so the bytes depend on the seed set
            // before each ASIC.
            case 7: byte = static_cast<uint8_t>(rand()); break;
            // Any pattern number outside 0..7 yields a block of zeros.
            default: break;
        }
        buffer[j] = byte;
    }
}

#if !defined(TIDE_PROFILE_BENCH)

namespace {

constexpr bool kFullForm = kProfile.memoryTest == MemoryTestForm::Full;
// Only the full and the silent forms are handled here; a build without a memory test fails this
// assertion.
static_assert(kProfile.memoryTest != MemoryTestForm::None);

// Stops or restarts the receive processors of ports 0..15. These are the first
// ASIC's ports, whichever ASIC is under test.
void SetReceiveProcessors(int fd, Controller* controller, bool on) {
    for (int port = 0; port < kPortsPerAsic; ++port) {
        if (on)
            EnableReceiveProcessor(fd, port, controller);
        else
            DisableReceiveProcessor(fd, port, controller);
    }
}

// Runs the 64 requests of one ASIC. Returns true when all passed.
bool TestAsic(int fd, AsicMemTestRequest* req, int asic) {
    // Seeding here gives pattern 7 the same bytes for every ASIC and on every run.
    srand(0);
    for (int pass = 0; pass < kMemTestPasses; ++pass) {
        for (int pattern = 0; pattern < kMemTestPatterns; ++pattern) {
            if constexpr (kFullForm) {
                printf(".");
                usleep(10000);
                fflush(stdout);
            }
            req->asic = asic;
            FillMemoryPattern(pass, pattern, req->pattern);
            // The driver reports this request's failures; a count left over
            // from an earlier request must not decide this one.
            req->failCount = 0;
            int result = DriverRequest(fd, CodeAsicMemTest, req);
            // One failing request ends this ASIC's test; its remaining passes and patterns are not
            // run.
            if (result != 0 || req->failCount != 0) return false;
        }
    }
    return true;
}

}  // namespace

int InternalMemoryTest(int fd, Controller* controller) {
    AsicMemTestRequest req;
    memset(&req, 0, sizeof(req));
    req.controller = ControllerAddress(controller);

    if constexpr (kFullForm) printf("Internal memory test\n");
    const int asics = controller->has_2nd_asic ? 2 : 1;
    bool anyFailed = false;
    for (int a = 0; a < asics; ++a) {
        if constexpr (kFullForm) {
            printf("ASIC %d ", a + 1);
            SetReceiveProcessors(fd, controller, false);
        }
        bool passed = TestAsic(fd, &req, a);
        if (!passed) anyFailed = true;
        if constexpr (kFullForm) {
            printf(passed ? " PASS\n" : " FAIL\n");
            InitFlowControl(fd, controller);
            SetReceiveProcessors(fd, controller, true);
        }
    }
    return anyFailed ? 1 : 0;
}

#endif
