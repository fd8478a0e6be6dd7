/*
 * Checks a port's modem control lines through its loopback plug. ModemSignalPairsFor turns the
 * connector code into the set of inputs wired to DTR and to RTS. ModemControlTest drives each
 * output inactive and then active, waits, and compares every wired input with the driven level,
 * logging each mismatch. It reports failure through its return value.
 */
#include "modem_control_test.h"

#include <unistd.h>

#include "failure_log.h"
#include "modem_signals.h"
#include "prod_state.h"

namespace {

constexpr const char* kTestName = "MODEM CTRL";
constexpr int kSettlePauseUs = 10 * 1000;
constexpr const char* kLevelLabels[2] = {"inactive", "active"};

// One input check: a failed read (negative) never equals the level.
bool Follows(int state, int level) { return state == level; }

}  // namespace

ModemSignalPairs ModemSignalPairsFor(int connector) {
    ModemSignalPairs pairs;
    // For RJ11, DTR is checked on CTS and CD, and RTS drives no checked input. RJ45 checks DSR and
    // CD after DTR and CTS after RTS. Other connectors also check RI after RTS.
    pairs.dtrToDsr = connector != kConnectorRj11;
    pairs.dtrToCts = connector == kConnectorRj11;
    pairs.dtrToCd = true;
    pairs.rtsToCts = connector != kConnectorRj11;
    pairs.rtsToRi = connector != kConnectorRj45 && connector != kConnectorRj11;
    return pairs;
}

int ModemControlTest(int fd, Controller* controller, int port, int connector) {
    const ModemSignalPairs pairs = ModemSignalPairsFor(connector);
    const int card = CardNumberOf(controller);
    int result = 0;

    auto check = [&](int state, int level, const char* format) {
        if (Follows(state, level)) return;
        // The level, 0 or 1, indexes the label filled into the format's %s, for example
        // "DTR(active)->CD  failed".
        LogFailure(-1, card, port + 1, kTestName, format, kLevelLabels[level]);
        result = -1;
    };

    // Driving inactive first means a line stuck in either state fails one of the two checks.
    for (int level = 0; level <= 1; ++level) {
        DriveDtr(fd, port, level, controller);
        // The pause lets the input follow before it is read.
        usleep(kSettlePauseUs);
        if (pairs.dtrToDsr)
            check(GetDsrState(fd, port, controller), level, "DTR(%s)->DSR failed");
        if (pairs.dtrToCts)
            check(GetCtsState(fd, port, controller), level, "DTR(%s)->CTS failed");
        if (pairs.dtrToCd)
            check(GetCdState(fd, port, controller), level, "DTR(%s)->CD  failed");
    }

    for (int level = 0; level <= 1; ++level) {
        DriveRts(fd, port, level, controller);
        usleep(kSettlePauseUs);
        if (pairs.rtsToCts)
            check(GetCtsState(fd, port, controller), level, "RTS(%s)->CTS failed");
        if (pairs.rtsToRi)
            check(GetRiState(fd, port, controller), level, "RTS(%s)->RI  failed");
    }
    return result;
}
