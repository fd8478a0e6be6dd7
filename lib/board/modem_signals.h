// Reading and driving a port's modem signals (the ModemSignals word).
#pragma once

#include <cstdint>

#include "driver_requests.h"
#include "interface_modes.h"

// Connector codes of a card type (ConnectorType): they decide which modem
// inputs a loopback plug wires to the DTR and RTS outputs.
inline constexpr int32_t kConnectorRj45 = 1;
inline constexpr int32_t kConnectorDb9 = 2;
inline constexpr int32_t kConnectorDb25 = 3;
inline constexpr int32_t kConnectorRj11 = 4;

// The inputs a modem control test checks after driving DTR and after driving
// RTS; each program derives them from the connector by its own rule.
struct ModemSignalPairs {
    bool dtrToDsr;
    bool dtrToCts;
    bool dtrToCd;
    bool rtsToCts;
    bool rtsToRi;
};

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
