/*
 * Tests one port's interrupt path. After choosing and setting an interface mode, it disables and
 * re-enables the port's interrupt events, sends two bytes in interrupt data mode and reads them
 * back. It then asks the driver whether events were recorded. From the first disable on, a failure
 * sets status to -1 but later steps still run, so the closing disable always happens. Each failure
 * is both logged under the INTERRUPT test code and printed.
 */
#include "port_interrupt_test.h"

#include <unistd.h>

#include <cstdio>

#include "channel_commands.h"
#include "diag_state.h"
#include "failure_log.h"
#include "interface_modes.h"
#include "interrupt_events.h"
#include "port_data.h"
#include "port_settings.h"

namespace {

constexpr int kFlushPauseUs = 50 * 1000;
constexpr int kLoopPauseUs = 100 * 1000;
constexpr int kTestBytes = 2;
constexpr uint8_t kTestData[kTestBytes] = {'K', 'X'};

}  // namespace

int PortInterruptTest(int fd, Controller* controller, const CardType* cardType, int port) {
    const int card = CardNumberOf(controller);
    // The message is passed as a "%s" argument, so its text is never read as a format; card and
    // port are captured once for every record.
    auto fail = [&](const char* message) { LogFailure(-1, card, port + 1, kTestInterrupt, "%s", message); };

    // A negative result means the type's mode bits name no mode that can be chosen; the test is
    // cancelled before anything is sent.
    const int mode = FirstInterfaceMode(cardType->modes);
    if (mode < 0) {
        fail("Unable to determine interface mode. Test Cancelled.");
        printf("\nERROR: Cancelling Interrupt Test - Unable to determine correct RS Mode of %s.\n", cardType->name);
        return -1;
    }
    if (SetIntfMode(fd, port, mode, controller) != 0) {
        fail("Unable to set interface mode. Test Cancelled.");
        printf("\nERROR: Cancelling Interrupt Test - Unable to set RS Mode of %s.\n", cardType->name);
        return -1;
    }
    printf("\nINFO: Starting interrupt test on port %d\n", port + 1);

    int status = 0;
    uint8_t received[kTestBytes] = {};
    uint8_t receivedStatus[kTestBytes] = {};
    // Both FIFOs are flushed and given 50 ms so earlier bytes do not affect the loop.
    FlushTxFifo(fd, port, controller);
    FlushRxFifo(fd, port, controller);
    usleep(kFlushPauseUs);

    InterruptRequest disable = InterruptEventRequest(controller, port, InterruptDisable);
    if (CheckInterruptEvent(fd, &disable) != 0) {
        fail("Unable to disable interrupts.");
        printf("ERROR: Unable to disable interrupts of port %d.\n", port + 1);
        status = -1;
    }

    InterruptRequest enable = InterruptEventRequest(controller, port, InterruptEnable);
    if (CheckInterruptEvent(fd, &enable) != 0) {
        fail("Unable to enable interrupts.");
        printf("ERROR: Unable to enable interrupts of port %d.\n", port + 1);
        status = -1;
    }

    // A result of zero or less counts as failure, so writing no bytes fails just like an error
    // return.
    if (WritePortData(fd, port, kTestBytes, kTestData, DataModeInterrupt, 0, controller) <= 0) {
        fail("Unable to send interrupt data.");
        printf("ERROR: Unable to send interrupt data to port %d.\n", port + 1);
        status = -1;
    }
    // The 100 ms pause gives the looped bytes time to come back before the read.
    usleep(kLoopPauseUs);
    if (ReadPortData(fd, port, received, receivedStatus, kTestBytes, DataModeInterrupt, 0, controller) <= 0) {
        fail("Unable to read interrupt data.");
        printf("ERROR: Unable to read interrupt data from port %d.\n", port + 1);
        status = -1;
    }

    // The event check re-issues the enable record as the driver left it.
    if (CheckInterruptEvent(fd, &enable) != 0 || enable.events == 0) {
        // When events is zero the "No Events Detected" message is chosen whether or not the call
        // itself failed; "Event Check Failed" appears only when the call failed with a nonzero
        // count.
        status = -1;
        if (enable.events == 0) {
            fail("No Events Detected.");
            printf("ERROR: Interrupt test on port %d - No Events Detected.\n", port + 1);
        } else {
            fail("Event Check Failed.");
            printf("ERROR: Interrupt test on port %d - Event Check Failed.\n", port + 1);
        }
    }

    // The disable request is built afresh rather than resending the record that the first disable
    // call was given.
    disable = InterruptEventRequest(controller, port, InterruptDisable);
    if (CheckInterruptEvent(fd, &disable) != 0) {
        fail("Unable to disable interrupts after event check.");
        printf("ERROR: Unable to disable interrupts after event check of port %d.\n", port + 1);
        status = -1;
    }

    if (status == 0)
        printf("INFO: Port %d interrupts are functional.\n", port + 1);
    else
        printf("INFO: Port %d interrupts are not functional.\n", port + 1);
    // 0 only if no step from the first disable onward failed.
    return status;
}
