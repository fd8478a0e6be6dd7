// Reading back a port's DTR and RTS outputs (the bench's own board-access
// additions; the port threads show them on the statistics screen).
#pragma once

#include "driver_requests.h"

// 1 when the port's DTR output is set, 0 when clear, or GetMdmsig's negative
// result when the modem-signal word cannot be read.
int GetDtrDriveState(int fd, int port, Controller* controller);
// The same for RTS.
int GetRtsDriveState(int fd, int port, Controller* controller);
// Key 'D' or 'd': GetDtrDriveState; 'R' or 'r': GetRtsDriveState; any other
// key: 0 without a request.
int GetModemOutputState(int fd, Controller* controller, int port, int key);
