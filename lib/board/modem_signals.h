// Reading and driving a port's modem signals (the ModemSignals word).
#pragma once

#include "driver_requests.h"
#include "interface_modes.h"

// Reads the port's modem-signal word into *value, also when the request fails
// (then usually 0). Returns the request's result.
int GetMdmsig(int fd, int port, int* value, Controller* controller);
// Writes *value as the port's modem-signal word. Returns the request's result.
int SetMdmsig(int fd, int port, int* value, Controller* controller);

// Read-modify-write of one output bit: sets it (on non-zero) or clears it and
// writes the other bits back as read. A failed read writes nothing. Two threads
// driving the same port at once can undo each other's change: callers keep one
// thread per port.
void DriveDtr(int fd, int port, int on, Controller* controller);
void DriveRts(int fd, int port, int on, Controller* controller);

// 1 or 0 for the input's bit, or the negative result of a failed read.
int GetCtsState(int fd, int port, Controller* controller);
int GetRiState(int fd, int port, Controller* controller);
int GetDsrState(int fd, int port, Controller* controller);
int GetCdState(int fd, int port, Controller* controller);
// RTS as the port register shows it: 1 or 0 for bit 7 of the register at
// port * 64 + 16, or -1 when the request failed.
int GetRtsState(int fd, int port, Controller* controller);
