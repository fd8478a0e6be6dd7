/*
 * Checks a port's modem control lines by driving DTR and RTS through a loopback plug and reading
 * back the inputs that the connector wires to each. ModemSignalPairsFor selects which of the five
 * SignalCheck entries apply for the connector code. ModemControlTest drives each output inactive
 * and then active and runs Check on every selected entry. Check prints the line, compares the read
 * state with the driven level, and on a mismatch logs and prints the failure.
 */
#include "modem_control_test.h"

#include <unistd.h>

#include <cstdio>

#include "card_types.h"
#include "diag_state.h"
#include "failure_log.h"
#include "modem_signals.h"

namespace {

constexpr int kSettleUs = 50 * 1000;
// Both labels are 8 characters wide; the index is the level driven.
constexpr const char* kLevelLabels[2] = {"inactive", "active  "};

// One input and its texts.
struct SignalCheck {
    // The result is compared directly with the level 0 or 1, so any other return value counts as a
    // failure.
    int (*read)(int fd, int port, Controller* controller);
    const char* line;     // the check's line, with the label
    const char* logText;  // the failure record's message, with the label
    const char* error;    // the error after the line, with port + 1 and the label
};

constexpr SignalCheck kDtrToDsr = {GetDsrState, "\nModem Control: Test DTR(%s) -> DSR... ", "DSR drive %s failed.",
                                   "ERROR: Port %d DSR %s"};
constexpr SignalCheck kDtrToCts = {GetCtsState, "\nModem Control: Test DTR(%s) -> CTS... ", "CTS drive %s failed.",
                                   "ERROR: Port %d CTS %s"};
constexpr SignalCheck kDtrToCd = {GetCdState, "\nModem Control: Test DTR(%s) -> DCD... ", "CD drive %s failed.",
                                  "ERROR: Port %d CD %s"};
constexpr SignalCheck kRtsToCts = {GetCtsState, "\nModem Control: Test RTS(%s) -> CTS... ", "CTS drive %s failed.",
                                   "ERROR: Port %d CTS %s"};
constexpr SignalCheck kRtsToRi = {GetRiState, "\nModem Control: Test RTS(%s) -> RI ... ", "RI drive %s failed.",
                                  "ERROR: Port %d RI %s"};

// Runs one check at `level`; returns false when the input did not follow.
bool Check(const SignalCheck& check, int fd, Controller* controller, int port, int level) {
    const char* label = kLevelLabels[level];
    printf(check.line, label);
    // A line stuck at one level passes one of the two levels but fails the other.
    if (check.read(fd, port, controller) == level) {
        printf("OK");
        return true;
    }
    // The message is formatted with the level label, e.g. "DSR drive inactive failed."
    LogFailure(-1, CardNumberOf(controller), port + 1, kTestModemCtrl, check.logText, label);
    printf(check.error, port + 1, label);
    return false;
}

}  // namespace

ModemSignalPairs ModemSignalPairsFor(int connector) {
    ModemSignalPairs pairs;
    // For example, RJ11 checks only CTS and CD after DTR and nothing after RTS. DB9 and DB25 check
    // DSR and CD after DTR and CTS and RI after RTS. Any other connector code checks DSR, CD and
    // CTS after RTS.
    pairs.dtrToDsr = connector != kConnectorRj11;
    pairs.dtrToCts = connector == kConnectorRj11;
    pairs.dtrToCd = true;
    pairs.rtsToCts = connector != kConnectorRj11;
    pairs.rtsToRi = connector == kConnectorDb9 || connector == kConnectorDb25;
    return pairs;
}

int ModemControlTest(int fd, Controller* controller, int port, int connector) {
    const ModemSignalPairs pairs = ModemSignalPairsFor(connector);
    bool passed = true;
    for (int level = 0; level <= 1; ++level) {
        DriveDtr(fd, port, level, controller);
        usleep(kSettleUs);
        // The right side of &= is always evaluated, so every selected check runs and prints even
        // after an earlier failure.
        if (pairs.dtrToDsr) passed &= Check(kDtrToDsr, fd, controller, port, level);
        if (pairs.dtrToCts) passed &= Check(kDtrToCts, fd, controller, port, level);
        if (pairs.dtrToCd) passed &= Check(kDtrToCd, fd, controller, port, level);
    }
    // DTR is left active while RTS is driven, because nothing resets it after the first loop.
    for (int level = 0; level <= 1; ++level) {
        DriveRts(fd, port, level, controller);
        usleep(kSettleUs);
        if (pairs.rtsToCts) passed &= Check(kRtsToCts, fd, controller, port, level);
        if (pairs.rtsToRi) passed &= Check(kRtsToRi, fd, controller, port, level);
    }
    printf("\n");
    // 0 only if every selected check at both levels matched.
    return passed ? 0 : -1;
}
