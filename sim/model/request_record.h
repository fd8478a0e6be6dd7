// One driver request as the model sees it: the code taken apart and the
// record copied in from the caller, in every form the programs send.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver_records.h"

namespace tidesim {

// The forms the programs send, by size.
inline constexpr uint32_t kFind16Bytes = sizeof(PciFindResultT<16, false>);
inline constexpr uint32_t kFind4Bytes = sizeof(PciFindResultT<4, false>);
inline constexpr uint32_t kFindExtendedBytes = sizeof(PciFindResultT<16, true>);
inline constexpr uint32_t kEepromShortBytes = sizeof(EepromRequestT<128>);
inline constexpr uint32_t kEepromLongBytes = sizeof(EepromRequestT<1024>);
// SetCardRequest: the card index, then a copy of the program's Controller
// record (whose size is the program's: 416 or 420 bytes).
inline constexpr uint32_t kSetCardBaseBytes = 4 + kControllerBaseBytes;
inline constexpr uint32_t kSetCardProdBytes = 4 + kControllerProdBytes;

union RequestRecord {
    uint8_t bytes[4096];
    PortRequest port;
    PortDataRequest data;
    InterruptRequest irq;
    PciDeviceRequest dev;
    RegisterRequest reg;
    AsicMemTestPatternRequest pattern;
    AsicMemTestModuleRequest module;
    PciFindResultT<16, false> find16;
    PciFindResultT<4, false> find4;
    PciFindResultT<16, true> findExt;
};

inline int32_t GetI32(const RequestRecord& r, size_t offset) {
    int32_t v;
    std::memcpy(&v, r.bytes + offset, 4);
    return v;
}
inline void PutI32(RequestRecord& r, size_t offset, int32_t v) { std::memcpy(r.bytes + offset, &v, 4); }

struct DecodedRequest {
    uint32_t code = 0;
    uint32_t number = 0;
    uint32_t size = 0;        // bytes of the record
    uint32_t recordBytes = 0; // bytes copied in (56 for request 0x21, whose code has no size)
};

// Decodes a code; false for anything the driver does not serve (ENOTTY).
bool DecodeRequest(uint32_t code, DecodedRequest& out);

// Offset of the `controller` address field, or -1 when the record carries
// the controller number itself (or names no controller).
int ControllerFieldOffset(const DecodedRequest& d);
// EEPROM data area size of an EEPROM request.
inline int EepromDataBytes(const DecodedRequest& d) { return static_cast<int>(d.size) - 12; }
// N of an enumeration request.
inline int FindSlots(const DecodedRequest& d) { return d.size == kFind4Bytes ? 4 : 16; }

}  // namespace tidesim
