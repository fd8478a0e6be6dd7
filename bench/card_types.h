// The card types tidebench knows: one row per board it can configure and test,
// matched to a found controller by its PCI device id.
#pragma once

#include <cstdint>

#include "modem_signals.h"  // connector codes of CardType::connector

// One row of the card type table (read-only).
struct CardType {
    int32_t ports;           // ports to test: 4, 8, 16 or 32 (16-31 on the second ASIC)
    int32_t deviceId;        // PCI device id; the key that matches a found controller
    int32_t secondAsic;      // 1 when the board carries a second ASIC (copied into has_2nd_asic)
    char name[40];           // part number and description, shown on screens and in messages
    int32_t connector;       // modem-signal checks: 1 RJ45, 2 DB9 or external interface, 4 RJ11
    int32_t quadOctaEeprom;  // 1 when the EEPROM takes the 6-byte Quad/Octa image
};

inline constexpr int kCardTypeCount = 17;  // rows of CardTypeTable; bounds every walk over it

extern const CardType CardTypeTable[kCardTypeCount];

// The 0-based index of the first row whose deviceId is `deviceId`, or -1.
int FindCardTypeById(int deviceId);
