/*
 * Runs the interrupt check on every configured card. RunInterruptTest selects each card's
 * controller with SetCard, sets each port's interface mode and passes the port to
 * TestPortInterrupts. That helper empties both FIFOs, turns the port's events off and on, sends
 * two bytes and reads them back in interrupt data mode. It then asks the driver for the events
 * through the same enable record and turns events off again.
 */
#include "interrupt_test.h"

#include <cstdint>
#include <cstdio>

#include "bench_state.h"
#include "board.h"
#include "sleep_ms.h"

namespace {

// The two bytes sent and expected back, matching the two-byte receive buffers.
const uint8_t kInterruptTestData[2] = {'K', 'X'};

// Disables the port's events; prints the failure line. Returns 0 or -1.
int DisableEvents(int fd, Controller* controller, int port) {
    InterruptRequest disable = InterruptEventRequest(controller, port, InterruptDisable);
    int status = 0;
    if (CheckInterruptEvent(fd, &disable) < 0) {
        status = -1;
        printf(" FAILED: Unable to disable interrupts on Card %d (port %d).\n", controller->index, port);
    }
    if (DebugMode) printf("Disabled Interrupts for port %d\n", port);
    return status;
}

// The steps of one port after its interface mode is set; returns its status.
int TestPortInterrupts(int fd, Controller* controller, int port) {
    const int card = controller->index;
    int status = 0;
    uint8_t received[2] = {0, 0};
    uint8_t receivedStatus[2] = {0, 0};

    FlushTxFifo(fd, port, controller);
    FlushRxFifo(fd, port, controller);
    SleepMs(100);

    // Disabling before enabling means the enable below always acts on a port whose events are off.
    if (DisableEvents(fd, controller, port) != 0) status = -1;

    InterruptRequest enable = InterruptEventRequest(controller, port, InterruptEnable);
    if (CheckInterruptEvent(fd, &enable) < 0) {
        status = -1;
        printf(" FAILED: Unable to enable interrupts on Card %d (port %d).\n", card, port);
    }
    if (DebugMode) printf("Interrupts for port %d enabled\n", port);

    if (WritePortData(fd, port, 2, kInterruptTestData, DataModeInterrupt, 0, controller) <= 0) {
        status = -1;
        printf(" FAILED: Interrupt Test on Card %d (Port %d) - Unable to send data.\n", card, port);
    }
    SleepMs(100);
    if (ReadPortData(fd, port, received, receivedStatus, 2, DataModeInterrupt, 0, controller) <= 0) {
        status = -1;
        printf(" FAILED: Interrupt Test on Card %d (Port %d) - Unable to read data.\n", card, port);
    }
    if (DebugMode) printf("Checking for Interrupt on port %d after data receive.\n", port);

    // The enable record again, as the driver left it: it hands back the events.
    const int check = CheckInterruptEvent(fd, &enable);
    // When the request fails and no events came back, the no-events line is printed. The
    // check-failed line appears only when the request fails with events reported.
    if (check < 0 || enable.events == 0) {
        status = -1;
        if (enable.events == 0) {
            printf(" FAILED: Interrupt Test on Card %d (Port %d) - No Events Detected.\n", card, port);
        } else {
            printf(" FAILED: Interrupt Test on Card %d (Port %d) - Check for Event Failed.\n", card, port);
        }
    }

    // Events go off again whatever failed above, so the next port is tested with this one's events
    // off.
    if (DisableEvents(fd, controller, port) != 0) status = -1;
    return status;
}

}  // namespace

int RunInterruptTest() {
    int result = 0;
    // At most kMaxCards table entries are visited, even when CardCount is larger.
    const int cards = CardCount < kMaxCards ? CardCount : kMaxCards;
    for (int c = 0; c < cards; ++c) {
        CardStats& card = CardStatsTable[c];
        Controller* controller = card.currentController;
        const CardType* type = card.currentCardType;
        if (controller == nullptr || type == nullptr) continue;  // not configured

        SetCard(DeviceFd, controller, c);
        if (DebugMode) printf("Controller %d Set\n", controller->index);

        // Ports past kMaxPorts are skipped the same way.
        const int ports = type->ports < kMaxPorts ? type->ports : kMaxPorts;
        for (int p = 0; p < ports; ++p) {
            if (SetIntfMode(DeviceFd, p, InterfaceMode, controller) != 0) {
                printf(" ERROR: Interrupt Test - Unable to set rsMode on Controller %d port %d [%s]\n",
                       controller->index, p, type->name);
                return -1;
            }
            if (DebugMode) {
                printf("Controller %d Interface RSMode Set\n", controller->index);
                printf("test port %d interrupts on controller %d\n", p, controller->index);
            }
            const int status = TestPortInterrupts(DeviceFd, controller, p);
            if (status != 0) MarkCardFailed(&card, "Interrupt test failed.");
            // Only the first nonzero status is kept. Each port returns 0 or -1, so the result is
            // -1 once any port failed, and every later port is still tested.
            if (result == 0) result = status;
        }
    }
    return result;
}
