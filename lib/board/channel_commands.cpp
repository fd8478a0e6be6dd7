/*
 * Sends per-port channel commands to the driver and wraps each named command with its own tracing,
 * error-report and return-value convention. Every wrapper goes through SendChannelCommand.
 * SendChannelCommand builds a port request carrying the command code, with 0 as InitPortRequest's
 * last value, and hands it to DriverRequest.
 */
#include "channel_commands.h"

#include <cstdio>

#include "board_trace.h"
#include "device.h"

int SendChannelCommand(int fd, int port, int command, Controller* controller) {
    PortRequest req;
    // The driver's return value comes back untouched, so each wrapper decides what counts as
    // failure.
    InitPortRequest(&req, controller, port, command, 0);
    return DriverRequest(fd, PortRequestCode(ReqChannelCommand), &req);
}

namespace {

// A zero-for-success command traced on entry and on leaving.
int TracedGroupCommand(const char* name, int fd, int port, int command, Controller* controller) {
    TraceEnter(name);
    int ret = SendChannelCommand(fd, port, command, controller);
    TraceExit(name);
    // ZeroForSuccess is applied after the exit trace, so the exit line prints even when the
    // request failed.
    return ZeroForSuccess(ret);
}

// A command that reports a failed request through perror.
int ReportedCommand(const char* failure, int fd, int port, int command, Controller* controller) {
    int ret = SendChannelCommand(fd, port, command, controller);
    // The message goes through perror, and the raw result still goes back for the caller to
    // convert.
    if (ret < 0) perror(failure);
    return ret;
}

// Keeps negative driver results and folds any non-negative result into 0, so 3 becomes 0 and -1
// stays -1.
int ZeroOrError(int ret) { return ret < 0 ? ret : 0; }

}  // namespace

int FlushRxFifo(int fd, int port, Controller* controller) {
    return TracedGroupCommand("FlushRxFifo", fd, port, CmdFlushRxFifo, controller);
}

int FlushTxFifo(int fd, int port, Controller* controller) {
    return TracedGroupCommand("FlushTxFifo", fd, port, CmdFlushTxFifo, controller);
}

int EnableTransmitter(int fd, int port, Controller* controller) {
    return TracedGroupCommand("EnableTransmitter", fd, port, CmdEnableTransmitter, controller);
}

int DisableTransmitter(int fd, int port, Controller* controller) {
    return TracedGroupCommand("DisableTransmitter", fd, port, CmdDisableTransmitter, controller);
}

int EnableReceiveProcessor(int fd, int port, Controller* controller) {
    return TracedGroupCommand("EnableReceiveProcessor", fd, port, CmdEnableReceiveProcessor,
                              controller);
}

int SetXon(int fd, int port, Controller* controller) {
    // Unlike the strip-null commands, Xon and Xoff map the result through ZeroForSuccess rather
    // than ZeroOrError.
    return ZeroForSuccess(ReportedCommand("Error:  Unable to Set Xon in the receive processor", fd,
                                          port, CmdSetXon, controller));
}

int SetXoff(int fd, int port, Controller* controller) {
    return ZeroForSuccess(ReportedCommand("Error:  Unable to Set Xoff in the receive processor",
                                          fd, port, CmdSetXoff, controller));
}

int DisableReceiveProcessor(int fd, int port, Controller* controller) {
    // Traced on leaving only, and only after a successful request.
    int ret = SendChannelCommand(fd, port, CmdDisableReceiveProcessor, controller);
    // A failed request returns the driver's negative result with no trace line at all.
    if (ret < 0) return ret;
    TraceExit("DisableReceiveProcessor");
    return 0;
}

int EnableStripNulls(int fd, int port, Controller* controller) {
    return ZeroOrError(ReportedCommand(
        "Error:  Unable to enable strip nulls in the receive processor", fd, port,
        CmdEnableStripNulls, controller));
}

int DisableStripNulls(int fd, int port, Controller* controller) {
    return ZeroOrError(ReportedCommand(
        "Error:  Unable to disable the strip nulls function in the receive processor", fd, port,
        CmdDisableStripNulls, controller));
}

int EnableLocalLoop(int fd, int port, Controller* controller) {
    TraceEnter("EnableLocalLoop");
    int ret = SendChannelCommand(fd, port, CmdEnableLocalLoop, controller);
    // The entry line is printed before the request, but the exit line only on success, so a lone
    // Entering line marks a failed loopback enable.
    if (ret < 0) return ret;
    TraceExit("EnableLocalLoop");
    return 0;
}

int DisableLocalLoop(int fd, int port, Controller* controller) {
    // No trace and no message; on failure the caller sees only the negative result.
    return ZeroOrError(SendChannelCommand(fd, port, CmdDisableLocalLoop, controller));
}

int ChannelCommand28(int fd, int port, Controller* controller) {
    return ZeroOrError(SendChannelCommand(fd, port, CmdChannelCommand28, controller));
}

int ChannelCommand29(int fd, int port, Controller* controller) {
    return ZeroOrError(SendChannelCommand(fd, port, CmdChannelCommand29, controller));
}
