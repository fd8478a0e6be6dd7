// One port's line: transmit FIFO draining at the line rate on the virtual
// clock, loopback through the internal loop or the plug, receive FIFO,
// priority path, modem wiring and interrupt events. Every function expects
// the board's lock to be held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_state.h"

namespace tidesim {

// Nanoseconds one byte occupies the line (start, data, parity, stop bits).
double ByteTimeNs(const Port& p);
// Moves every byte whose time has come: off the transmit FIFO onto the wire,
// off the wire into the receive FIFOs.
void AdvancePort(Board& b, int port, int64_t nowNs);
// Re-times the bytes still queued after a settings change or a transmitter start.
void RestartLine(Port& p, int64_t nowNs);
// Queues up to n bytes for sending; returns how many were taken.
size_t PortWrite(Board& b, int port, const uint8_t* data, size_t n, bool priority, int64_t nowNs);
// Takes up to n received bytes; status (may be null) gets a status byte per byte.
size_t PortRead(Board& b, int port, uint8_t* data, uint8_t* status, size_t n, bool priority);
// The ModemSignals word: DTR and RTS outputs plus the inputs seen through the plug.
int ModemWord(const Board& b, int port);
// Clears FIFOs, bytes in flight, events, outputs, both loops and Xoff; keeps
// rate, framing, flow control, interface mode and the transmit, receive and
// strip-nulls switches.
void ResetPortLine(Port& p);
void SeedPort(Port& p, uint32_t seed, int controller, int port);

}  // namespace tidesim
