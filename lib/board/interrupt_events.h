// A port's interrupt events.
#pragma once

#include "driver_requests.h"

// Issues the caller's own InterruptRequest (enable, disable or event check),
// so the events the driver reports land in the caller's record. Returns the
// negative result on failure; on success 0 in tidebench and tideprod and the
// driver's own result in tidediag.
int CheckInterruptEvent(int fd, InterruptRequest* request);

// The record every program's interrupt test builds for one enable or disable
// of a port's events: zero-filled, then the controller's index, the port, the
// operation (InterruptEnable or InterruptDisable), the event mask 0x11ff and
// no events.
InterruptRequest InterruptEventRequest(const Controller* controller, int port, int operation);
