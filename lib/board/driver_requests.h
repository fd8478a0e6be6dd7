// The driver records and request codes of the program being built, picked from
// driver_records.h by its DriverProfile.
#pragma once

#include <type_traits>

#include "driver_profile.h"
#include "driver_records.h"

#if !defined(TIDE_PROFILE_BENCH) && !defined(TIDE_PROFILE_DIAG) && !defined(TIDE_PROFILE_PROD)
#error "build the board library with one of TIDE_PROFILE_BENCH, TIDE_PROFILE_DIAG, TIDE_PROFILE_PROD"
#endif

// One record per board, at one address for the whole run: the driver receives
// its address in most requests and a copy of it in the set-card request.
struct Controller {
    PortWindow portTable[kMaxPorts];
    int32_t has_2nd_asic;
    int32_t driverValue;  // reported by the driver; not interpreted
    uint32_t base;
    uint8_t bus;
    uint8_t driverByte1;  // reported by the driver; not interpreted
    uint8_t driverByte2;  // reported by the driver; not interpreted
    uint8_t irq;
    int32_t devID;
    int32_t slot;
    int32_t index;  // the driver's controller number
    int32_t card;   // card-type row the board is tested as; written by the programs
#if defined(TIDE_PROFILE_PROD)
    int32_t physical_slot;
#endif
};

struct SetCardRequest {
    int32_t cardIndex;  // the card's number as the caller counts it
    Controller controller;
};

using PciFindResult = PciFindResultT<kProfile.controllerCount, kProfile.extendedFindResult>;
using EepromRequest = EepromRequestT<kProfile.eepromDataBytes>;
using AsicMemTestRequest = std::conditional_t<kProfile.memTestModuleForm, AsicMemTestModuleRequest,
                                              AsicMemTestPatternRequest>;

inline constexpr int kMaxControllers = kProfile.controllerCount;

// Request codes of this profile.
inline constexpr uint32_t CodePciFind = RequestCode(ReqPciFind, sizeof(PciFindResult));
inline constexpr uint32_t CodeReadRegister = RequestCode(ReqReadRegister, sizeof(RegisterRequest));
inline constexpr uint32_t CodeAsicMemTest = RequestCode(ReqAsicMemTest, sizeof(AsicMemTestRequest));
inline constexpr uint32_t CodeEeprom = RequestCode(ReqEeprom, sizeof(EepromRequest));
inline constexpr uint32_t CodeSetCard = RequestCode(ReqSetCard, sizeof(SetCardRequest));
inline constexpr uint32_t CodePciFindDevice = RequestCode(ReqPciFindDevice, sizeof(PciDeviceRequest));
inline constexpr uint32_t CodeWriteData = RequestCode(ReqWriteData, sizeof(PortDataRequest));
inline constexpr uint32_t CodeReadData = RequestCode(ReqReadData, sizeof(PortDataRequest));
inline constexpr uint32_t CodeInterruptEvent = RequestCode(ReqInterruptEvent, sizeof(InterruptRequest));
inline constexpr uint32_t CodeInitFlowControl = RequestCode(ReqInitFlowControl, 0);

// The code of a request whose record is a PortRequest.
constexpr uint32_t PortRequestCode(RequestNumber nr) { return RequestCode(nr, sizeof(PortRequest)); }

// ---- Layout checks of this profile's records. ----
static_assert(sizeof(Controller) == static_cast<size_t>(kProfile.controllerBytes));
static_assert(offsetof(Controller, portTable) == kControllerPortTableOffset &&
              offsetof(Controller, has_2nd_asic) == 384 && offsetof(Controller, driverValue) == 388 &&
              offsetof(Controller, base) == 392 && offsetof(Controller, bus) == 396 &&
              offsetof(Controller, driverByte1) == 397 && offsetof(Controller, driverByte2) == 398 &&
              offsetof(Controller, irq) == 399 && offsetof(Controller, devID) == 400 &&
              offsetof(Controller, slot) == 404 && offsetof(Controller, index) == kControllerIndexOffset &&
              offsetof(Controller, card) == 412);
#if defined(TIDE_PROFILE_PROD)
static_assert(offsetof(Controller, physical_slot) == 416);
#endif
static_assert(sizeof(SetCardRequest) == 4 + sizeof(Controller));
static_assert(offsetof(SetCardRequest, cardIndex) == 0 && offsetof(SetCardRequest, controller) == 4);
static_assert(sizeof(EepromRequest) == 8 + static_cast<size_t>(kProfile.eepromDataBytes) + 4);

static_assert(CodePciFind == (kProfile.controllerCount == 4    ? 0x81d43002u
                              : kProfile.extendedFindResult ? 0x87c43002u
                                                            : 0x87443002u));
static_assert(CodeSetCard == (kProfile.controllerBytes == 420 ? 0x81a8301fu : 0x81a4301fu));
static_assert(CodeEeprom == (kProfile.eepromDataBytes == 1024 ? 0x840c301cu : 0x808c301cu));
static_assert(CodeAsicMemTest == (kProfile.memTestModuleForm ? 0x864c3016u : 0x8e4c3016u));
static_assert(CodeInitFlowControl == 0x3021u);
