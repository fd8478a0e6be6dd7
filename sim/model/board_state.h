// The live state of the simulated rack: one Board per controller, each with
// its own lock, its ports, EEPROM, window memory and fault counters.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "byte_ring.h"
#include "rack_config.h"

namespace tidesim {

inline constexpr int kPortsPerBoard = 32;
inline constexpr int kWindowBytesPerAsic = 4096;
inline constexpr int kWindowBytesPerBoard = 2 * kWindowBytesPerAsic;
inline constexpr int kAreaOffset = 1024;
inline constexpr int kAreaBytes = 2048;

// Interrupt event bits handed back in InterruptRequest.events.
inline constexpr int kEventReceive = 0x01;
inline constexpr int kEventTransmit = 0x02;

// A byte on its way through a plug that delays it.
struct Flight {
    uint8_t byte;
    int64_t arrivalNs;
};

struct Port {
    // Line settings.
    int prescale = 2;
    int divisor = 7;  // 115200 until InitAsic sets its rate
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
    int intfMode = 1;
    bool internalLoop = false;
    bool localLoop = false;
    bool txEnabled = true;
    bool rxEnabled = true;
    bool stripNulls = false;
    bool xoff = false;
    int outputs = 0;  // DTR 0x02, RTS 0x04

    // Normal data path.
    ByteRing tx;
    ByteRing rx;
    int64_t txAnchorNs = 0;    // when the byte at the front of tx (after txSent) started
    int64_t txSent = 0;        // bytes sent since the anchor
    int64_t lastDoneNs = 0;    // when the last byte left the line
    std::deque<Flight> flying; // delayed by the plug

    // Priority path: never mixed with the normal FIFOs.
    std::deque<Flight> prioFlying;
    ByteRing prioRx{4096};

    // Interrupt events.
    bool collecting = false;
    int events = 0;

    uint64_t rng = 0;  // plug faults
};

struct FaultState {
    FaultConfig cfg;
    int64_t matches = 0;
};

struct Board {
    std::mutex mu;
    int index = 0;
    ControllerConfig cfg;
    int devID = 0;          // current identity (rack devID, or the EEPROM's after a reboot)
    Port ports[kPortsPerBoard];
    uint8_t eeprom[kEepromBytes] = {};
    std::vector<FaultState> faults;
    uint8_t* window = nullptr;  // kWindowBytesPerBoard bytes of the shared window memory
    bool active = false;
    int cardIndex = -1;     // last SetCard
    int portCount() const { return cfg.has2ndAsic ? 32 : 16; }
};

struct Model {
    RackConfig rack;
    std::string stateDir;
    std::string rackHash;
    std::vector<std::unique_ptr<Board>> boards;
    std::mutex topMu;  // top-level faults
    std::vector<FaultState> topFaults;
};

}  // namespace tidesim
