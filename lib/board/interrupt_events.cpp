/*
 * Builds and issues a port's interrupt-event requests. InterruptEventRequest prepares the enable
 * or disable record, and CheckInterruptEvent hands a caller's record to the driver, which writes
 * the events it reports back into that same record.
 */
#include "interrupt_events.h"

#include <cstring>

#include "board_trace.h"
#include "channel_commands.h"
#include "device.h"

int CheckInterruptEvent(int fd, InterruptRequest* request) {
    TraceEnter("CheckInterruptEvent");
    int result = DriverRequest(fd, CodeInterruptEvent, request);
    TraceExit("CheckInterruptEvent");
    return ZeroForSuccess(result);
}

InterruptRequest InterruptEventRequest(const Controller* controller, int port, int operation) {
    InterruptRequest request;
    memset(&request, 0, sizeof request);
    request.controllerIndex = controller->index;
    request.port = port;
    request.operation = operation;
    request.eventMask = kInterruptEventMask;
    request.events = 0;
    return request;
}
