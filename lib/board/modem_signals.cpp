/*
 * Reads and drives a port's modem signals through the driver's port requests. GetMdmsig and
 * SetMdmsig move the whole signal word. The DTR and RTS drivers read that word, change one bit and
 * write it back, while the input readers pick one bit out of it. GetRtsState instead reads the
 * port's register, so it reports RTS as the hardware shows it rather than from the signal word.
 */
#include "modem_signals.h"

#include "board_trace.h"
#include "device.h"

int GetMdmsig(int fd, int port, int* value, Controller* controller) {
    TraceEnter("GetMdmsig");
    PortRequest req;
    // A read sends 0 in the value slot that SetMdmsig fills with the new word.
    InitPortRequest(&req, controller, port, 0, 0);
    int ret = DriverRequest(fd, PortRequestCode(ReqGetMdmsig), &req);
    // Copied also after a failure: 0 unless the driver wrote a word.
    *value = req.value;
    TraceExit("GetMdmsig");
    return ret;
}

int SetMdmsig(int fd, int port, int* value, Controller* controller) {
    TraceEnter("SetMdmsig");
    PortRequest req;
    InitPortRequest(&req, controller, port, 0, *value);
    int ret = DriverRequest(fd, PortRequestCode(ReqSetMdmsig), &req);
    TraceExit("SetMdmsig");
    return ret;
}

namespace {

// Sets or clears `bit` of the port's word, leaving the other bits as read.
// Returns false when the word could not be read (nothing is written then).
bool DriveOutput(int fd, int port, int bit, int on, Controller* controller) {
    int word = 0;
    // Stops before writing when the read fails, so no bits are written from a word that was never
    // read.
    if (GetMdmsig(fd, port, &word, controller) < 0) return false;
    if (on)
        word |= bit;
    else
        word &= ~bit;
    // The write's result is not checked; success is reported as soon as the read has worked.
    SetMdmsig(fd, port, &word, controller);
    return true;
}

// 1 or 0 for `bit` of the port's word, or the failed read's negative result.
int InputState(int fd, int port, int bit, const char* failureTrace, Controller* controller) {
    int word = 0;
    int ret = GetMdmsig(fd, port, &word, controller);
    if (ret < 0) {
        TIDE_TRACE("%s", failureTrace);
        return ret;
    }
    // For example, a word of 0x18 gives 1 for CTS (0x08) and for CD (0x10), and 0 for DSR and RI.
    return (word & bit) ? 1 : 0;
}

}  // namespace

void DriveDtr(int fd, int port, int on, Controller* controller) {
    // A failed read leaves the port untouched and leaves only a trace line.
    if (!DriveOutput(fd, port, ModemSignals::DTR, on, controller))
        TIDE_TRACE("DriveDtr: GetMdmsig (ret < 0) = true\n");
}

void DriveRts(int fd, int port, int on, Controller* controller) {
    if (!DriveOutput(fd, port, ModemSignals::RTS, on, controller))
        TIDE_TRACE("DriveRts (ret < 0) = true\n");
}

int GetCtsState(int fd, int port, Controller* controller) {
    return InputState(fd, port, ModemSignals::CTS, "GetCtsState (ret < 0) = true\n", controller);
}

int GetRiState(int fd, int port, Controller* controller) {
    return InputState(fd, port, ModemSignals::RI, "GetRiState (ret < 0) = true\n", controller);
}

int GetDsrState(int fd, int port, Controller* controller) {
    return InputState(fd, port, ModemSignals::DSR, "GetDsrState (ret < 0) = true\n", controller);
}

int GetCdState(int fd, int port, Controller* controller) {
    return InputState(fd, port, ModemSignals::CD, "GetCdState (ret < 0) = true\n", controller);
}

int GetRtsState(int fd, int port, Controller* controller) {
    RegisterRequest req{};
    req.word0 = kRegisterWord0;
    req.word1 = kRegisterWord1;
    // Each port's registers span 64 offsets, so port 2's register sits at 2 * 64 + 16 = 144.
    req.offset = port * 64 + 16;
    req.word3 = kRegisterWord3;
    req.value = 0;
    req.controller = ControllerAddress(controller);
    // Unlike the word-based readers, a failure here returns -1, not the driver's own result.
    if (DriverRequest(fd, CodeReadRegister, &req) < 0) {
        TIDE_TRACE("GetRtsState (ret < 0) = true\n");
        return -1;
    }
    return (req.value & 0x80) ? 1 : 0;
}
