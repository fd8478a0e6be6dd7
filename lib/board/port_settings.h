// One port's line settings: clock prescale, baud divisor and rate, data bits,
// stop bits, parity, flow control, internal loopback and interface mode. Each
// function takes the device descriptor first and the Controller last, and a
// rejected argument returns -1 before any request is made.
#pragma once

#include "baud_table.h"
#include "driver_requests.h"
#include "interface_modes.h"

// Controller-wide (port 0). Returns the request's result.
int SetClockPrescale(int fd, int prescale, Controller* controller);
// Returns the request's result.
int SetBaudDivisor(int fd, int port, int divisor, Controller* controller);
// Looks the rate up in BaudTable and sends its divisor. Returns 0 once the
// divisor request was made (its result is not looked at), -1 for a rate that
// is not in the table.
int SetBaudRate(int fd, int port, int rate, Controller* controller);
// 5 to 8. Returns the request's result.
int SetDataBits(int fd, int port, int bits, Controller* controller);
// Rejects 0 and values above 2; negative values pass. Returns the request's result.
int SetStopBits(int fd, int port, int stopBits, Controller* controller);
// 0 is no parity. Rejects values above 2; negative values pass.
int SetParity(int fd, int port, int parity, Controller* controller);
// A FlowControl code. Rejects values above 3 with a message on standard output;
// negative values pass. Reports a failed request through perror.
int SetFlowControl(int fd, int port, int code, Controller* controller);
// on: 1 or 0. Returns the request's result.
int SetInternalLoopback(int fd, int port, int on, Controller* controller);
// An IntfMode code, 0 to 7 (negative values are rejected). Returns 0 for any
// successful request, else the request's negative result.
int SetIntfMode(int fd, int port, int mode, Controller* controller);
