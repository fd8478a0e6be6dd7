/*
 * In diagnostic builds, runs an internal loopback pass over each port of one or two ASICs. Each
 * port is put in interface mode 0 at 921600 baud with the ASIC's loop closed, given the block data
 * test, then returned to 19200 baud with the loop open, and a PASS or FAIL line is printed for it.
 */
#include "internal_loopback_test.h"

#if defined(TIDE_PROFILE_DIAG)

#include <unistd.h>

#include <cstdio>

#include "interface_modes.h"
#include "loopback_test.h"
#include "port_settings.h"

namespace {

constexpr unsigned int kLoopbackBaud = 921600;
constexpr int kRestoredBaud = 19200;

}  // namespace

int InternalLoopbackTest(int fd, Controller* controller) {
    printf("Internal loopback test\n");
    const int asics = controller->has_2nd_asic ? 2 : 1;
    bool anyFailed = false;
    for (int a = 0; a < asics; ++a) {
        for (int j = 0; j < kPortsPerAsic; ++j) {
            // Ports are numbered across ASICs, so the second ASIC's ports follow the first one's.
            const int port = a * kPortsPerAsic + j;
            printf("ASIC %d port %2d ", a + 1, j + 1);
            SetIntfMode(fd, port, IntfMode::None, controller);
            SetBaudRate(fd, port, static_cast<int>(kLoopbackBaud), controller);
            SetInternalLoopback(fd, port, 1, controller);
            // A 10 ms pause lets the new settings take hold before any data is sent.
            usleep(10000);
            int result = portLoopbackDataTest(fd, controller, port, kLoopbackBaud);
            // Back to the default rate with the loop open, whatever the result;
            // the interface mode stays 0.
            SetBaudRate(fd, port, kRestoredBaud, controller);
            SetInternalLoopback(fd, port, 0, controller);
            usleep(10000);
            // A failing port is only recorded; the loop still tests every later port.
            if (result != 0) {
                anyFailed = true;
                printf(" FAIL\n");
            } else {
                printf(" PASS\n");
            }
        }
    }
    return anyFailed ? 1 : 0;
}

#endif
