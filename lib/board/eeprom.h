// Reading and writing a board's EEPROM.
#pragma once

#include <cstdint>

#include "driver_requests.h"

// Bytes of EEPROM one request can carry in this program's build.
inline constexpr int kEepromDataBytes = kProfile.eepromDataBytes;

// Writes `length` bytes of `data` to the start of the EEPROM; the rest of the
// record's data area goes out zero. Returns the request's result.
int WriteEeprom(int fd, const uint8_t* data, int length, Controller* controller);

// Reads `length` bytes from the start of the EEPROM into `buffer`, which must
// hold `length` bytes: the buffer is zeroed first, then receives the bytes the
// driver reports read (never more than asked nor than the record holds), also
// when the request failed. Returns the request's result.
int ReadEeprom(int fd, uint8_t* buffer, int length, Controller* controller);
