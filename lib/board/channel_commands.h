// The channel commands of the driver's channel-command request: FIFO flushes,
// transmitter and receive processor on and off, strip nulls, Xon and Xoff,
// local loop, and the two commands no program uses.
#pragma once

#include "driver_requests.h"

// The result of the zero-for-success functions: negative results pass through;
// a successful one becomes 0 in tidebench and tideprod and stays the driver's
// own result in tidediag.
inline int ZeroForSuccess(int result) {
    if (result < 0) return result;
    return kProfile.zeroForSuccess ? 0 : result;
}

// Issues one channel command on port; returns the request's result unchanged.
int SendChannelCommand(int fd, int port, int command, Controller* controller);

// Zero-for-success group.
int FlushRxFifo(int fd, int port, Controller* controller);
int FlushTxFifo(int fd, int port, Controller* controller);
int EnableTransmitter(int fd, int port, Controller* controller);
int DisableTransmitter(int fd, int port, Controller* controller);  // port 255: all ports
int EnableReceiveProcessor(int fd, int port, Controller* controller);
int SetXon(int fd, int port, Controller* controller);   // perror on failure
int SetXoff(int fd, int port, Controller* controller);  // perror on failure

// 0 for any successful request, else the negative result.
int DisableReceiveProcessor(int fd, int port, Controller* controller);  // port 255: all ports
int EnableStripNulls(int fd, int port, Controller* controller);   // perror on failure
int DisableStripNulls(int fd, int port, Controller* controller);  // perror on failure
int EnableLocalLoop(int fd, int port, Controller* controller);
int DisableLocalLoop(int fd, int port, Controller* controller);
int ChannelCommand28(int fd, int port, Controller* controller);
int ChannelCommand29(int fd, int port, Controller* controller);
