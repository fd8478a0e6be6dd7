// The two images a board's configuration EEPROM is programmed with from the
// bench, and the mark by which a programmed EEPROM is known.
#pragma once

#include <cstdint>

inline constexpr int kStandardImageBytes = 16;
inline constexpr int kQuadOctaImageBytes = 6;

// The standard image: vendor id 0x7C1E, and the card type's device id in bytes
// 3 and 8 (0 here: PrepareStandardImage writes it into a copy).
extern const uint8_t StandardEepromImage[kStandardImageBytes];

// The Quad/Octa image; equals bytes 10 to 15 of the standard image.
extern const uint8_t QuadOctaEepromImage[kQuadOctaImageBytes];

// Copies the standard image to `out` (16 bytes) with the low byte of deviceId
// in bytes 3 and 8. The stored image is never changed.
void PrepareStandardImage(int deviceId, uint8_t* out);

// True when the first bytes read from an EEPROM (at least 15) carry the mark of
// either image: 0x06 at byte 4 (Quad/Octa) or at byte 14 (standard).
bool EepromIsProgrammed(const uint8_t* firstBytes);
