// The two images a board's configuration EEPROM is programmed with.
#pragma once

#include <cstdint>

inline constexpr int kStandardImageBytes = 16;
inline constexpr int kQuadOctaImageBytes = 6;
inline constexpr uint8_t kEepromProgrammedMark = 0x06;

// The standard image: vendor id 0x7C1E and the card type's device id (bytes 3
// and 8, written in just before each write; the template keeps the last one).
extern uint8_t StandardEepromImage[kStandardImageBytes];

// The Quad/Octa image; equals bytes 10 to 15 of the standard image.
extern const uint8_t QuadOctaEepromImage[kQuadOctaImageBytes];

// True for the device ids that take the Quad/Octa image: 0x44, 0x45, 0x64, 0x65.
bool UsesQuadOctaImage(int deviceId);

// Writes the low byte of deviceId into bytes 3 and 8 of the standard template
// when that image applies, then copies the chosen image to `out` (at least 16
// bytes). Returns the image length: 6 or 16.
int PrepareEepromImage(int deviceId, uint8_t* out);

// True when a read of the first 128 bytes holds the programmed mark of either
// image: 0x06 at byte 4 (Quad/Octa) or at byte 14 (standard).
bool EepromIsProgrammed(const uint8_t* firstBytes, int length);
