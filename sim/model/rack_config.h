// The rack file as plain records: what the boards are, how their ports are
// plugged, what their EEPROMs hold at first use, and which faults apply.
// The JSON schema is described in sim/RACKS.md.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tidesim {

inline constexpr int kMaxRackControllers = 16;
inline constexpr int kEepromBytes = 1024;

// Faults of the device node's own calls take these numbers, apart from every
// request number (a request's number is its code's low byte).
inline constexpr uint32_t kNodeOpen = 0x100;
inline constexpr uint32_t kNodeMap = 0x101;
inline bool IsNodeCall(uint32_t req) { return req == kNodeOpen || req == kNodeMap; }

enum class Connector { None, DB9, DB25, RJ45, RJ11 };

struct PlugConfig {
    Connector type = Connector::DB25;
    double drop = 0.0;     // probability that a byte is lost
    double corrupt = 0.0;  // probability that a byte arrives altered
    int64_t delayUs = 0;   // extra flight time of every byte
};

// Modem inputs in ModemSignals bit order; -1 = follows the plug.
struct StuckInputs {
    int dsr = -1;
    int cts = -1;
    int cd = -1;
    int ri = -1;
};

struct PortConfig {
    PlugConfig plug;
    StuckInputs stuck;
    bool noInterruptEvents = false;
};

// Output fields a fault can overwrite after the request was served.
enum class FaultField { Count, Length, Value, Value2, Events, FailCount };

// Changes to the bytes of one data block: for ReqWriteData the bytes that
// travel the line, for ReqReadData the bytes handed back. Offsets count from
// the block's first byte; an offset past the block's end changes nothing.
struct DataFault {
    int take = -1;                              // ReqWriteData: the driver takes only the first n bytes; -1 = all
    std::vector<std::pair<int, uint8_t>> xors;  // {offset, value}: that byte XORed with value
    int dropLast = 0;                           // the block's last n bytes are lost
    std::vector<int> dropOffsets;               // the bytes at these offsets are lost
    bool empty() const { return take < 0 && xors.empty() && dropLast == 0 && dropOffsets.empty(); }
};

struct FaultConfig {
    uint32_t req = 0;   // request number
    int cmd = -1;       // channel sub-command, -1 = any
    int op = -1;        // EEPROM or interrupt operation, -1 = any
    int port = -1;      // -1 = any
    int priority = -1;  // data requests: 1 = priority only, 0 = normal only, -1 = any
    int nth = 0;        // only the N-th matching call
    int from = 0;       // every matching call from the N-th on
    int err = 0;        // errno to fail with, 0 = no failure
    bool fill = false;  // serve first, then fail
    bool hasResult = false;
    int result = 0;
    std::vector<std::pair<FaultField, int64_t>> set;
    int64_t delayUs = 0;
    DataFault data;     // ReqWriteData, ReqReadData only
};

struct MemTestConfig {
    std::vector<int> badOffsets;  // area offsets 0..2047 that read back complemented
    int asic = -1;                // -1 = both ASICs
};

struct EepromFaultConfig {
    bool readOnly = false;
    int offset = -1;  // with xorValue: that byte is stored altered
    int xorValue = 0;
};

struct ControllerConfig {
    int devID = 0;
    int bus = 1;
    int slot = 0;
    int physicalSlot = 0;
    int irq = 11;
    uint32_t base = 0;
    int has2ndAsic = 0;
    int driverValue = 0;
    int driverByte1 = 0;
    int driverByte2 = 0;
    std::vector<uint8_t> eepromInit;  // kEepromBytes bytes
    PortConfig ports[32];
    MemTestConfig memTest;
    bool noInterruptEvents = false;
    EepromFaultConfig eepromFault;
    std::vector<FaultConfig> faults;
};

struct RackConfig {
    std::vector<ControllerConfig> controllers;
    uint32_t seed = 1;
    int threadCreateFailAt = 0;
    bool freshState = false;
    std::vector<FaultConfig> faults;  // requests that name no controller
};

// Parses rack JSON; on failure returns false with a one-line reason (with
// the JSON path of the offending value) in err.
bool ParseRack(const std::string& text, RackConfig& out, std::string& err);

// The request number of a name of driver_records.h ("open" and "mmap": the
// node calls' numbers), or 0 when unknown.
uint32_t RequestNumberByName(const std::string& name);
// The name of a request number, "unknown" when none.
const char* RequestName(uint32_t number);

// The standard EEPROM image with devId in bytes 3 and 8, and the Quad/Octa image.
std::vector<uint8_t> StandardEepromImage(int devId);
std::vector<uint8_t> QuadOctaEepromImage();

}  // namespace tidesim
