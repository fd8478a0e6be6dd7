// The driver's request numbers, codes and wire records in every form the three
// programs use. The driver reads and writes these records byte for byte, so
// every size and offset is fixed and checked at compile time below. This header
// names no profile; driver_requests.h picks the forms of the program being built.
#pragma once

#include <cstddef>
#include <cstdint>

// Request numbers of the board driver (ioctl type character '0').
enum RequestNumber : uint32_t {
    ReqPciFind = 0x02,
    ReqReadRegister = 0x04,
    ReqSetClockPrescale = 0x07,
    ReqSetBaudDivisor = 0x08,
    ReqSetDataBits = 0x09,
    ReqSetStopBits = 0x0a,
    ReqSetParity = 0x0b,
    ReqSetFlowControl = 0x0c,
    ReqSetInternalLoopback = 0x0d,
    ReqWriteData = 0x0e,
    ReqReadData = 0x0f,
    ReqGetMdmsig = 0x10,
    ReqSetMdmsig = 0x11,
    ReqGetFifoCnt = 0x12,
    ReqSetIntfMode = 0x13,
    ReqInterruptEvent = 0x14,
    ReqChannelCommand = 0x15,
    ReqAsicMemTest = 0x16,
    ReqEeprom = 0x1c,
    ReqSetCard = 0x1f,
    ReqPciFindDevice = 0x20,
    ReqInitFlowControl = 0x21,
};

// Sub-commands of ReqChannelCommand (the PortRequest `command` field).
enum ChannelCommand : int32_t {
    CmdFlushRxFifo = 0,
    CmdFlushTxFifo = 1,
    CmdEnableTransmitter = 4,
    CmdDisableTransmitter = 5,
    CmdEnableReceiveProcessor = 6,
    CmdDisableReceiveProcessor = 7,
    CmdEnableStripNulls = 9,
    CmdDisableStripNulls = 10,
    CmdSetXon = 20,
    CmdSetXoff = 21,
    CmdEnableLocalLoop = 22,
    CmdDisableLocalLoop = 23,
    CmdChannelCommand28 = 28,
    CmdChannelCommand29 = 29,
    CmdGlobalReset = 33,
    CmdChannelReset = 34,
    CmdActivateController = 35,
};

inline constexpr uint32_t kIoctlType = 0x30;    // '0'
inline constexpr uint32_t kIoctlDirRead = 2;    // the read direction of the Linux encoding
inline constexpr int kAllPorts = 255;           // port of InitAsic's two stop commands

// The ioctl code of request nr with a record of `size` bytes. Request 0x21
// carries neither direction nor size.
constexpr uint32_t RequestCode(uint32_t nr, uint32_t size) {
    if (nr == ReqInitFlowControl) return (kIoctlType << 8) | nr;
    return (kIoctlDirRead << 30) | (size << 16) | (kIoctlType << 8) | nr;
}

// Inverse helpers, for whoever serves the requests.
constexpr uint32_t RequestNumberOf(uint32_t code) { return code & 0xff; }
constexpr uint32_t RequestSizeOf(uint32_t code) { return (code >> 16) & 0x3fff; }
constexpr uint32_t RequestTypeOf(uint32_t code) { return (code >> 8) & 0xff; }

// One port's entry in a Controller's port table.
struct PortWindow {
    uint32_t portBlock;  // base + 4096 * asic + 64 * k: the port's register block
    uint32_t portArea;   // base + 4096 * asic + 1024 + 128 * k: the port's area
    int32_t port;
};

// Most requests: port settings, channel commands, modem signals, FIFO counts.
struct PortRequest {
    int32_t port;
    int32_t reserved0;
    int32_t command;
    int32_t value;
    int32_t value2;
    int32_t reserved1[8];
    uint32_t controller;  // address of the caller's Controller
};

inline constexpr int kPortDataMax = 512;

struct PortDataRequest {
    int32_t port;
    int32_t count;
    int32_t mode;
    int32_t priority;
    uint8_t data[kPortDataMax];
    uint8_t status[kPortDataMax];
    uint32_t controller;
};

// The EEPROM request with a data area of D bytes.
template <int D>
struct EepromRequestT {
    int32_t op;      // EepromWrite or EepromRead
    int32_t length;  // bytes to move; after a read, the bytes read
    uint8_t data[D];
    uint32_t controller;
};
enum EepromOp : int32_t { EepromWrite = 0, EepromRead = 1 };

enum InterruptOp : int32_t { InterruptEnable = 1, InterruptDisable = 2 };
inline constexpr int32_t kInterruptEventMask = 0x11ff;

struct InterruptRequest {
    int32_t controllerIndex;
    int32_t port;
    int32_t operation;
    int32_t eventMask;
    int32_t events;
    uint8_t reserved[200];
};

struct PciDeviceRequest {
    int32_t index;
    int32_t deviceId;
};

struct RegisterRequest {
    int32_t word0;   // always 0
    int32_t word1;   // always 1
    int32_t offset;  // port * 64 + 16
    int32_t word3;   // always 2
    int32_t value;   // returned register contents
    uint32_t controller;
};
inline constexpr int32_t kRegisterWord0 = 0;
inline constexpr int32_t kRegisterWord1 = 1;
inline constexpr int32_t kRegisterWord3 = 2;

inline constexpr int kMemTestPatternBytes = 2048;
inline constexpr int kMemTestMaxFailures = 100;

// One failure of the board's own memory test.
struct MemTestFailure {
    uint32_t offset;
    uint32_t valueRead;
    uint32_t valueWritten;
    uint32_t notRead;
};

// Pattern form (tidediag, tideprod): the driver writes `pattern` and reads it back.
struct AsicMemTestPatternRequest {
    int32_t asic;
    uint8_t pattern[kMemTestPatternBytes];
    int32_t failCount;
    uint8_t failures[kMemTestMaxFailures][16];
    uint32_t controller;
};

// Module form (tidebench): the driver runs its own test.
struct AsicMemTestModuleRequest {
    int32_t asic;
    uint32_t failCount;
    MemTestFailure failures[kMemTestMaxFailures];
    uint32_t controller;
};

// The enumeration result for N controllers; Extended adds tideprod's two arrays.
template <int N, bool Extended>
struct PciFindResultT;

template <int N>
struct PciFindResultT<N, false> {
    uint8_t head[N * 80];
    int32_t bus[N];
    int32_t devID[N];
    int32_t driverByte2[N];
    int32_t driverByte1[N];
    int32_t slot[N];
    int32_t driverValue[N];
    int32_t base[N];
    int32_t count;
    int32_t index[N];
    int32_t irq[N];
};

template <int N>
struct PciFindResultT<N, true> {
    uint8_t head[N * 80];
    int32_t bus[N];
    int32_t devID[N];
    int32_t driverByte2[N];
    int32_t driverByte1[N];
    int32_t slot[N];
    int32_t driverValue[N];
    int32_t base[N];
    int32_t count;
    int32_t index[N];
    int32_t irq[N];
    int32_t physical_slot[16];
    int32_t has_2nd_asic[16];
};

// Fields of the Controller record that every profile shares, by offset; the
// full record is declared per profile in driver_requests.h.
inline constexpr int kControllerPortTableOffset = 0;
inline constexpr int kControllerIndexOffset = 408;
inline constexpr int kControllerBaseBytes = 416;
inline constexpr int kControllerProdBytes = 420;
inline constexpr int kPortsPerAsic = 16;
inline constexpr int kMaxPorts = 32;

// ---- Layout checks: the driver reads these records byte for byte. ----
static_assert(sizeof(PortWindow) == 12);
static_assert(offsetof(PortWindow, portBlock) == 0 && offsetof(PortWindow, portArea) == 4 &&
              offsetof(PortWindow, port) == 8);

static_assert(sizeof(PortRequest) == 56);
static_assert(offsetof(PortRequest, port) == 0 && offsetof(PortRequest, reserved0) == 4 &&
              offsetof(PortRequest, command) == 8 && offsetof(PortRequest, value) == 12 &&
              offsetof(PortRequest, value2) == 16 && offsetof(PortRequest, reserved1) == 20 &&
              offsetof(PortRequest, controller) == 52);

static_assert(sizeof(PortDataRequest) == 1044);
static_assert(offsetof(PortDataRequest, port) == 0 && offsetof(PortDataRequest, count) == 4 &&
              offsetof(PortDataRequest, mode) == 8 && offsetof(PortDataRequest, priority) == 12 &&
              offsetof(PortDataRequest, data) == 16 && offsetof(PortDataRequest, status) == 528 &&
              offsetof(PortDataRequest, controller) == 1040);

template <int D>
constexpr bool EepromLayoutOk() {
    using R = EepromRequestT<D>;
    return sizeof(R) == 8 + D + 4 && offsetof(R, op) == 0 && offsetof(R, length) == 4 &&
           offsetof(R, data) == 8 && offsetof(R, controller) == 8 + D;
}
static_assert(EepromLayoutOk<128>() && sizeof(EepromRequestT<128>) == 140);
static_assert(EepromLayoutOk<1024>() && sizeof(EepromRequestT<1024>) == 1036);

static_assert(sizeof(InterruptRequest) == 220);
static_assert(offsetof(InterruptRequest, controllerIndex) == 0 &&
              offsetof(InterruptRequest, port) == 4 && offsetof(InterruptRequest, operation) == 8 &&
              offsetof(InterruptRequest, eventMask) == 12 &&
              offsetof(InterruptRequest, events) == 16 && offsetof(InterruptRequest, reserved) == 20);

static_assert(sizeof(PciDeviceRequest) == 8);
static_assert(offsetof(PciDeviceRequest, index) == 0 && offsetof(PciDeviceRequest, deviceId) == 4);

static_assert(sizeof(RegisterRequest) == 24);
static_assert(offsetof(RegisterRequest, word0) == 0 && offsetof(RegisterRequest, word1) == 4 &&
              offsetof(RegisterRequest, offset) == 8 && offsetof(RegisterRequest, word3) == 12 &&
              offsetof(RegisterRequest, value) == 16 && offsetof(RegisterRequest, controller) == 20);

static_assert(sizeof(MemTestFailure) == 16);
static_assert(sizeof(AsicMemTestPatternRequest) == 3660);
static_assert(offsetof(AsicMemTestPatternRequest, asic) == 0 &&
              offsetof(AsicMemTestPatternRequest, pattern) == 4 &&
              offsetof(AsicMemTestPatternRequest, failCount) == 2052 &&
              offsetof(AsicMemTestPatternRequest, failures) == 2056 &&
              offsetof(AsicMemTestPatternRequest, controller) == 3656);
static_assert(sizeof(AsicMemTestModuleRequest) == 1612);
static_assert(offsetof(AsicMemTestModuleRequest, asic) == 0 &&
              offsetof(AsicMemTestModuleRequest, failCount) == 4 &&
              offsetof(AsicMemTestModuleRequest, failures) == 8 &&
              offsetof(AsicMemTestModuleRequest, controller) == 1608);

template <int N, bool Extended>
constexpr bool PciFindLayoutOk() {
    using R = PciFindResultT<N, Extended>;
    bool ok = offsetof(R, head) == 0 && offsetof(R, bus) == 80 * N && offsetof(R, devID) == 84 * N &&
              offsetof(R, driverByte2) == 88 * N && offsetof(R, driverByte1) == 92 * N &&
              offsetof(R, slot) == 96 * N && offsetof(R, driverValue) == 100 * N &&
              offsetof(R, base) == 104 * N && offsetof(R, count) == 108 * N &&
              offsetof(R, index) == 108 * N + 4 && offsetof(R, irq) == 112 * N + 4;
    if constexpr (Extended) {
        ok = ok && offsetof(R, physical_slot) == 116 * N + 4 &&
             offsetof(R, has_2nd_asic) == 120 * N + 4;
    }
    return ok;
}
static_assert(PciFindLayoutOk<16, false>() && sizeof(PciFindResultT<16, false>) == 1860);
static_assert(PciFindLayoutOk<4, false>() && sizeof(PciFindResultT<4, false>) == 468);
static_assert(PciFindLayoutOk<16, true>() && sizeof(PciFindResultT<16, true>) == 1988);
using PciFindResultExtended = PciFindResultT<16, true>;
static_assert(offsetof(PciFindResultExtended, physical_slot) == 1860 &&
              offsetof(PciFindResultExtended, has_2nd_asic) == 1924);

// Every code of the driver's request table.
static_assert(RequestCode(ReqPciFind, 1860) == 0x87443002);
static_assert(RequestCode(ReqPciFind, 468) == 0x81d43002);
static_assert(RequestCode(ReqPciFind, 1988) == 0x87c43002);
static_assert(RequestCode(ReqReadRegister, sizeof(RegisterRequest)) == 0x80183004);
static_assert(RequestCode(ReqSetClockPrescale, sizeof(PortRequest)) == 0x80383007);
static_assert(RequestCode(ReqSetBaudDivisor, sizeof(PortRequest)) == 0x80383008);
static_assert(RequestCode(ReqSetDataBits, sizeof(PortRequest)) == 0x80383009);
static_assert(RequestCode(ReqSetStopBits, sizeof(PortRequest)) == 0x8038300a);
static_assert(RequestCode(ReqSetParity, sizeof(PortRequest)) == 0x8038300b);
static_assert(RequestCode(ReqSetFlowControl, sizeof(PortRequest)) == 0x8038300c);
static_assert(RequestCode(ReqSetInternalLoopback, sizeof(PortRequest)) == 0x8038300d);
static_assert(RequestCode(ReqWriteData, sizeof(PortDataRequest)) == 0x8414300e);
static_assert(RequestCode(ReqReadData, sizeof(PortDataRequest)) == 0x8414300f);
static_assert(RequestCode(ReqGetMdmsig, sizeof(PortRequest)) == 0x80383010);
static_assert(RequestCode(ReqSetMdmsig, sizeof(PortRequest)) == 0x80383011);
static_assert(RequestCode(ReqGetFifoCnt, sizeof(PortRequest)) == 0x80383012);
static_assert(RequestCode(ReqSetIntfMode, sizeof(PortRequest)) == 0x80383013);
static_assert(RequestCode(ReqInterruptEvent, sizeof(InterruptRequest)) == 0x80dc3014);
static_assert(RequestCode(ReqChannelCommand, sizeof(PortRequest)) == 0x80383015);
static_assert(RequestCode(ReqAsicMemTest, sizeof(AsicMemTestModuleRequest)) == 0x864c3016);
static_assert(RequestCode(ReqAsicMemTest, sizeof(AsicMemTestPatternRequest)) == 0x8e4c3016);
static_assert(RequestCode(ReqEeprom, sizeof(EepromRequestT<128>)) == 0x808c301c);
static_assert(RequestCode(ReqEeprom, sizeof(EepromRequestT<1024>)) == 0x840c301c);
static_assert(RequestCode(ReqSetCard, 420) == 0x81a4301f);
static_assert(RequestCode(ReqSetCard, 424) == 0x81a8301f);
static_assert(RequestCode(ReqPciFindDevice, sizeof(PciDeviceRequest)) == 0x80083020);
static_assert(RequestCode(ReqInitFlowControl, sizeof(PortRequest)) == 0x3021);
static_assert(RequestNumberOf(0x8e4c3016) == ReqAsicMemTest && RequestSizeOf(0x8e4c3016) == 3660 &&
              RequestTypeOf(0x8e4c3016) == kIoctlType);
