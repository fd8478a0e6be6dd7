/*
 * Holds the two stored EEPROM images, makes a per-device copy of the standard one, and tests bytes
 * read back for either image's mark.
 */
#include "eeprom_images.h"

#include <cstring>

const uint8_t StandardEepromImage[kStandardImageBytes] = {
    0x00, 0x1E, 0x7C, 0x00, 0x00, 0x0B, 0x1E, 0x7C,
    0x00, 0x00, 0x12, 0x01, 0x00, 0x22, 0x06, 0xFF,
};

const uint8_t QuadOctaEepromImage[kQuadOctaImageBytes] = {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};

namespace {
constexpr int kDeviceIdByteA = 3;
constexpr int kDeviceIdByteB = 8;
constexpr int kQuadOctaMarkByte = 4;
constexpr int kStandardMarkByte = 14;
constexpr uint8_t kProgrammedMark = 0x06;
}  // namespace

void PrepareStandardImage(int deviceId, uint8_t* out) {
    memcpy(out, StandardEepromImage, kStandardImageBytes);
    // Only the low byte is kept. Every device id in the card type table fits in one byte, so for
    // example 0x63 lands unchanged in bytes 3 and 8.
    out[kDeviceIdByteA] = static_cast<uint8_t>(deviceId & 0xff);
    out[kDeviceIdByteB] = static_cast<uint8_t>(deviceId & 0xff);
}

bool EepromIsProgrammed(const uint8_t* firstBytes) {
    // Either position counts, so a card carrying either image is taken as programmed whatever its
    // chosen type.
    return firstBytes[kQuadOctaMarkByte] == kProgrammedMark || firstBytes[kStandardMarkByte] == kProgrammedMark;
}
