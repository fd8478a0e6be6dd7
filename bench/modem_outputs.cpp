/*
 * Reads one output bit of a port's modem-signal word through GetMdmsig and reports it as 0 or 1.
 * The key picks DTR or RTS.
 */
#include "modem_outputs.h"

#include "interface_modes.h"
#include "modem_signals.h"

namespace {

int OutputBit(int fd, int port, Controller* controller, int bit) {
    int word = 0;
    const int result = GetMdmsig(fd, port, &word, controller);
    // A failed read passes on unchanged, so callers can tell it apart from a clear bit.
    if (result < 0) return result;
    return (word & bit) != 0 ? 1 : 0;
}

}  // namespace

int GetDtrDriveState(int fd, int port, Controller* controller) {
    return OutputBit(fd, port, controller, ModemSignals::DTR);
}

int GetRtsDriveState(int fd, int port, Controller* controller) {
    return OutputBit(fd, port, controller, ModemSignals::RTS);
}

int GetModemOutputState(int fd, Controller* controller, int port, int key) {
    switch (key) {
        case 'D':
        case 'd':
            return GetDtrDriveState(fd, port, controller);
        case 'R':
        case 'r':
            return GetRtsDriveState(fd, port, controller);
        default:
            return 0;
    }
}
