#include "interrupt_events.h"

#include "board_trace.h"
#include "channel_commands.h"
#include "device.h"

int CheckInterruptEvent(int fd, InterruptRequest* request) {
    TraceEnter("CheckInterruptEvent");
    int result = DriverRequest(fd, CodeInterruptEvent, request);
    TraceExit("CheckInterruptEvent");
    return ZeroForSuccess(result);
}
