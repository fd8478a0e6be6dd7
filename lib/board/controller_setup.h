// Finding the boards and bringing them into a known state.
#pragma once

#include "driver_requests.h"

// Asks the driver for every controller and fills the program's array of
// kMaxControllers records. Returns the failed request's negative result (the
// array untouched), or the number of controllers found. Sets up (InitAsic and
// port table) every controller in tidediag, controller 0 only in the others.
int pciFind(int fd, Controller* controllers);

// Puts the controller into its default state: every port RS232, DTR and RTS
// off, the profile's baud rate, 8 data bits, 1 stop bit, no parity, no flow
// control, transmitter and receive processor on, FIFOs empty. A failing step
// does not stop the sequence.
void InitAsic(int fd, Controller* controller);

// Controller-wide channel commands (port 0); zero-for-success results, perror
// on failure.
int ActivateController(int fd, Controller* controller);
int GlobalReset(int fd, Controller* controller);
int ChannelReset(int fd, int port, Controller* controller);
// Controller-wide flow-control set-up. Returns the request's result.
int InitFlowControl(int fd, Controller* controller);
// Hands the driver a copy of the record under the caller's card number and,
// when the driver accepted it, re-initialises the controller with InitAsic.
// Returns the request's result.
int SetCard(int fd, Controller* controller, int cardNumber);
// 0 when the driver confirms a board with deviceId at controller number
// `controllerNumber`, else the request's negative result. The vendor id is not
// sent.
int PciFindDevice(int fd, int vendorId, int deviceId, int controllerNumber);
