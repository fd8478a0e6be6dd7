/*
 * Runs the interrupt stage card by card. InterruptTest walks Controllers in order, selects each
 * card, hands it to InterruptTestCard, marks the card on failure and issues a global reset.
 * InterruptTestCard picks one interface mode for the whole card, sets it on each port and runs
 * TestPort. TestPort flushes the FIFOs, turns interrupt events off and on, loops two bytes, and
 * then asks for and disables the events. Every failure becomes an "INTERRUPT" record in the
 * failure log; the return values only carry pass or fail upward.
 */
#include "interrupt_test.h"

#include <unistd.h>

#include <cstdio>

#include "channel_commands.h"
#include "console.h"
#include "controller_setup.h"
#include "failure_log.h"
#include "interface_modes.h"
#include "interrupt_events.h"
#include "port_data.h"
#include "port_settings.h"
#include "prod_state.h"

namespace {

constexpr const char* kInterruptTestName = "INTERRUPT";
constexpr int kFlushPauseUs = 10 * 1000;
constexpr int kLoopPauseUs = 100 * 1000;
constexpr int kTestBytes = 2;
constexpr uint8_t kTestData[kTestBytes] = {'K', 'X'};

const char* ModeName(int mode) {
    for (const InterfaceModeRow& row : InterfaceModeTable)
        if (row.code == mode) return row.name;
    // Only reached for a mode with no table row; the empty name is used only in the debug print.
    return "";
}

// The steps of one port; returns its status, 0 or -1.
int TestPort(int fd, Controller* c, int port, int card) {
    // Failures after interrupts are enabled only set status, so events are still checked and
    // interrupts disabled again. The two earlier failures return at once.
    int status = 0;
    uint8_t rx[kTestBytes] = {};
    uint8_t rxStatus[kTestBytes] = {};

    FlushTxFifo(fd, port, c);
    FlushRxFifo(fd, port, c);
    // Gives the flushes time to settle before events are armed, so stale bytes do not count toward
    // the event check.
    usleep(kFlushPauseUs);

    InterruptRequest disable = InterruptEventRequest(c, port, InterruptDisable);
    if (CheckInterruptEvent(fd, &disable) != 0) {
        LogFailure(-1, card, port + 1, kInterruptTestName, "Unable to disable interrupts.");
        return -1;
    }
    if (DebugMode) printf("Disabled Interrupts for port %d\n", port);

    InterruptRequest enable = InterruptEventRequest(c, port, InterruptEnable);
    if (CheckInterruptEvent(fd, &enable) != 0) {
        LogFailure(-1, card, port + 1, kInterruptTestName, "Unable to enable interrupts.");
        return -1;
    }
    if (DebugMode) printf("Interrupts for port %d enabled\n", port);

    if (WritePortData(fd, port, kTestBytes, kTestData, DataModeInterrupt, 0, c) <= 0) {
        LogFailure(-1, card, port + 1, kInterruptTestName, "Unable to send interrupt data.");
        status = -1;
    }
    // Leaves time for both bytes to come back through the plug before the read.
    usleep(kLoopPauseUs);
    if (ReadPortData(fd, port, rx, rxStatus, kTestBytes, DataModeInterrupt, 0, c) <= 0) {
        LogFailure(-1, card, port + 1, kInterruptTestName, "Unable to read interrupt data.");
        status = -1;
    }
    if (DebugMode) printf("Checking for Interrupt on port %d after data receive.\n", port);

    // The event check re-issues the enable record as the driver left it.
    int r = CheckInterruptEvent(fd, &enable);
    // The message depends on events alone: r = -1 with events 3 gives "Event Check Failed.", while
    // events 0 gives "No Events Detected." whatever r is.
    if (r != 0 || enable.events == 0) {
        status = -1;
        LogFailure(-1, card, port + 1, kInterruptTestName,
                   enable.events == 0 ? "No Events Detected." : "Event Check Failed.");
    }

    disable = InterruptEventRequest(c, port, InterruptDisable);
    if (CheckInterruptEvent(fd, &disable) != 0) {
        LogFailure(-1, card, port + 1, kInterruptTestName,
                   "Unable to disable interrupts after event check.");
        status = -1;
    }
    if (DebugMode) printf("Disabled Interrupts for port %d\n", port);
    return status;
}

}  // namespace

int InterruptTestCard(int fd, Controller* c, const CardType* type) {
    int card = CardNumberOf(c);
    int mode = InterruptTestMode(type->modes);
    if (mode < 0) {
        printf(" ERROR: Unable to determine RSMODE for interrupt test.\n");
        LogFailure(-1, card, 1, kInterruptTestName,
                   "Unable to determine correct interface mode. Test Cancelled.");
        return -1;
    }
    if (DebugMode) printf(" Set interrupt test RSMODE to %s.\n", ModeName(mode));

    int result = 0;
    // Clamped so a type with more ports than kMaxPorts never indexes beyond the driver's port
    // range.
    int ports = type->ports < kMaxPorts ? type->ports : kMaxPorts;
    for (int p = 0; p < ports; ++p) {
        if (SetIntfMode(fd, p, mode, c) != 0) {
            LogFailure(-1, card, p + 1, kInterruptTestName,
                       "Unable to set interface mode. Test Cancelled.");
            // A mode that cannot be set ends the card at once; later ports stay untested.
            return -1;
        }
        int status = TestPort(fd, c, p, card);
        // Statuses are 0 or -1, so the first failing port fixes the result, and every remaining
        // port is still tested.
        if (result == 0) result = status;
    }
    return result;
}

int InterruptTest() {
    for (int i = 0; i < CardsToTest && i < kMaxCards; ++i) {
        Controller* c = &Controllers[i];
        const CardType* type = CardTypeAt(c->card);
        // Rows are checked in order; the first interface type or unknown row ends the stage for it
        // and for every later position.
        if (type == nullptr || type->testType != CARD) break;
        int card = CardNumberOf(c);

        printf(" Interrupt test started for card %d.\n", card);
        SetCard(DeviceFd, c, c->index);
        bool failed = InterruptTestCard(DeviceFd, c, type) != 0;
        if (failed) MarkCardFailed(&CardResults[i], "Interrupt test failed.", type, c);

        // The reset runs whether or not the card failed.
        if (GlobalReset(DeviceFd, c) != 0) {
            ClearScreen();
            printf("\n\n *********** ERROR ***********\n");
            printf(" Global Reset Failed!\n");
        }
        if (failed)
            printf(" Interrupt test finished with error(s) for card %d.\n", card);
        else
            printf(" Interrupt test finished for card %d.\n", card);
    }
    return 0;
}
