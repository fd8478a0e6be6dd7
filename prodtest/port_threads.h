// The port I/O test of one card: port threads in eight groups of up to four,
// each running the internal loopback pass, one pass per RS mode of the card
// type through the loopback plug, and the modem control test in the RS232 pass.
#pragma once

#include "card_types.h"
#include "driver_requests.h"

// Groups of port threads; group g tests ports g, g + 8, g + 16 and g + 24.
inline constexpr int kPortGroups = 8;
inline constexpr int kPortsPerGroup = 4;
// Pause after each port thread start.
inline constexpr int kPortThreadStaggerUs = 25 * 1000;

// Rates of the internal pass and of the passes through the plug.
inline constexpr unsigned kInternalPassBaud = 921600;
inline constexpr unsigned kExternalPassBaud = 115200;

// Failure reasons a port thread marks its card with.
inline constexpr const char* kIoTransferFailed = "IO Transfer Test Failed";
inline constexpr const char* kModemControlFailed = "Modem Control Test Failed. ";

// Tests every port of the card, group by group: starts the group's threads
// 25 ms apart and joins them before the next group starts. A thread that
// cannot be created is reported on the console, its port is skipped, and the
// card is marked "IO Transfer Test Failed" (unless it already failed), since
// an untested port must not let the card pass.
// Returns 0 once every started thread has ended.
int RunPortIoTasks(int fd, Controller* controller, const CardType* cardType);

// Thread body of one port (argument: its TaskArg). Logs each failure, marks
// the card failed under the test lock when any pass failed, and in debug mode
// raises the abort flag. Ends its thread; returns nullptr.
void* portIoTask(void* taskArg);
