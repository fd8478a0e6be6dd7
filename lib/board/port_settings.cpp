/*
 * Sets a port's line parameters through the driver. Each setter sends one port request whose value
 * field carries the setting. Most setters first reject values outside their accepted range with -1
 * and send nothing. SetBaudRate looks the rate up in the baud table and sends that row's divisor
 * instead. Trace enter and exit lines bracket most calls.
 */
#include "port_settings.h"

#include <cstdio>

#include "board_trace.h"
#include "device.h"

namespace {

// One PortRequest carrying `value` for port; returns the request's result.
int SendPortValue(int fd, RequestNumber nr, int port, int value, Controller* controller) {
    PortRequest req;
    InitPortRequest(&req, controller, port, 0, value);
    return DriverRequest(fd, PortRequestCode(nr), &req);
}

}  // namespace

int SetClockPrescale(int fd, int prescale, Controller* controller) {
    TraceEnter("SetClockPrescale");
    // The prescale always travels with port 0 as its port number.
    int ret = SendPortValue(fd, ReqSetClockPrescale, 0, prescale, controller);
    TraceExit("SetClockPrescale");
    return ret;
}

int SetBaudDivisor(int fd, int port, int divisor, Controller* controller) {
    TraceEnter("SetBaudDivisor");
    int ret = SendPortValue(fd, ReqSetBaudDivisor, port, divisor, controller);
    TraceExit("SetBaudDivisor");
    return ret;
}

int SetBaudRate(int fd, int port, int rate, Controller* controller) {
    TraceEnter("SetBaudRate");
    // A rate missing from the baud table returns -1 before any request is sent.
    const BaudRow* row = FindBaudRow(rate);
    if (row == nullptr) return -1;
    // The divisor request's result is not looked at: callers see 0 once the
    // rate was found.
    SetBaudDivisor(fd, port, row->divisor, controller);
    TraceExit("SetBaudRate");
    return 0;
}

int SetDataBits(int fd, int port, int bits, Controller* controller) {
    TraceEnter("SetDataBits");
    // Accepts 5 to 8; 4 or 9, for example, returns -1 without a request.
    if (bits < 5 || bits > 8) return -1;
    int ret = SendPortValue(fd, ReqSetDataBits, port, bits, controller);
    TraceExit("SetDataBits");
    return ret;
}

int SetStopBits(int fd, int port, int stopBits, Controller* controller) {
    TraceEnter("SetStopBits");
    if (stopBits == 0 || stopBits > 2) return -1;
    int ret = SendPortValue(fd, ReqSetStopBits, port, stopBits, controller);
    TraceExit("SetStopBits");
    return ret;
}

int SetParity(int fd, int port, int parity, Controller* controller) {
    TraceEnter("SetParity");
    // Only values above 2 are refused here; 0, 1 and 2 go to the driver.
    if (parity > 2) return -1;
    int ret = SendPortValue(fd, ReqSetParity, port, parity, controller);
    TraceExit("SetParity");
    return ret;
}

int SetFlowControl(int fd, int port, int code, Controller* controller) {
    // Codes 0..3 index kFlowControlWords for the trace line; 4 or above is refused before any
    // request is built.
    if (code > FlowControl::Max) {
        printf("Invalid parameter - flow control %d \n", code);
        return -1;
    }
    PortRequest req;
    InitPortRequest(&req, controller, port, 0, code);
    // A negative code passes the check and gets the line's first part only.
    TIDE_TRACE("Setting flow control to - ");
    if (code >= 0) TIDE_TRACE("%s \n", kFlowControlWords[code]);
    int ret = DriverRequest(fd, PortRequestCode(ReqSetFlowControl), &req);
    // A failed request is reported with the system's error text and its negative result is
    // returned.
    if (ret < 0) perror("Error:  Unable to set flow control");
    return ret;
}

int SetInternalLoopback(int fd, int port, int on, Controller* controller) {
    TraceEnter("SetInternalLoopback");
    int ret = SendPortValue(fd, ReqSetInternalLoopback, port, on, controller);
    TraceExit("SetInternalLoopback");
    return ret;
}

int SetIntfMode(int fd, int port, int mode, Controller* controller) {
    TraceEnter("SetIntfMode");
    // The unsigned compare also turns negatives away: -1 becomes a huge unsigned value above 7, so
    // only 0..7 reach the driver.
    if (static_cast<unsigned>(mode) > static_cast<unsigned>(IntfMode::Max)) return -1;
    int ret = SendPortValue(fd, ReqSetIntfMode, port, mode, controller);
    // A failed request returns its own negative result; any success is reported as 0.
    if (ret < 0) return ret;
    TraceExit("SetIntfMode");
    return 0;
}
