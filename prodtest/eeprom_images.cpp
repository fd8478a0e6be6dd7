/*
 * Chooses and prepares the image a card's EEPROM is programmed with, and recognises an EEPROM that
 * already carries it. PrepareEepromImage picks the image by device id and copies it into the
 * caller's buffer. EepromIsProgrammed judges a read-back by the mark byte of either image.
 */
#include "eeprom_images.h"

#include <cstring>

uint8_t StandardEepromImage[kStandardImageBytes] = {
    0x00, 0x1E, 0x7C, 0x00, 0x00, 0x0B, 0x1E, 0x7C,
    0x00, 0x00, 0x12, 0x01, 0x00, 0x22, 0x06, 0xFF,
};

const uint8_t QuadOctaEepromImage[kQuadOctaImageBytes] = {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};

namespace {
constexpr int kDeviceIdByteA = 3;
constexpr int kDeviceIdByteB = 8;
constexpr int kQuadOctaMarkByte = 4;
constexpr int kStandardMarkByte = 14;
}  // namespace

bool UsesQuadOctaImage(int deviceId) {
    return deviceId == 0x44 || deviceId == 0x45 || deviceId == 0x64 || deviceId == 0x65;
}

int PrepareEepromImage(int deviceId, uint8_t* out) {
    if (UsesQuadOctaImage(deviceId)) {
        memcpy(out, QuadOctaEepromImage, kQuadOctaImageBytes);
        return kQuadOctaImageBytes;
    }
    // The template is modified in place, so it keeps the last device id until the next
    // non-Quad/Octa call overwrites it.
    StandardEepromImage[kDeviceIdByteA] = static_cast<uint8_t>(deviceId & 0xff);
    StandardEepromImage[kDeviceIdByteB] = static_cast<uint8_t>(deviceId & 0xff);
    memcpy(out, StandardEepromImage, kStandardImageBytes);
    return kStandardImageBytes;
}

bool EepromIsProgrammed(const uint8_t* firstBytes, int length) {
    // Each length guard keeps the index inside the read; with a length of 10 only byte 4 can be
    // tested.
    return (length > kQuadOctaMarkByte && firstBytes[kQuadOctaMarkByte] == kEepromProgrammedMark) ||
           (length > kStandardMarkByte && firstBytes[kStandardMarkByte] == kEepromProgrammedMark);
}
