// The card types tideprod can test: eleven boards and eleven external interface
// boxes. The operator numbers the rows 1-22; code and messages use the 0-based
// row index.
#pragma once

#include <cstdint>

// How a card type is tested.
enum CardTestType : int32_t {
    CARD = 0,       // the board itself: EEPROM, memory, ports, interrupts
    INTERFACE = 1,  // an interface box through its host board: ports only
};

// RS modes a card type's ports support (the `modes` bits).
inline constexpr int32_t kModeRs232 = 1;
inline constexpr int32_t kModeRs422 = 2;
inline constexpr int32_t kModeRs485 = 4;

// One row of the card type table (read-only).
struct CardType {
    int32_t ports;       // ports to test: 4, 8, 16 or 32 (16-31 on the second ASIC)
    int32_t deviceId;    // PCI device id; on an interface row, that of the host board
    int32_t secondAsic;  // 1 when the board carries a second ASIC
    char name[40];       // shown in lists, prompts, messages and the summary
    int32_t connector;   // connector code: 1 RJ45, 2 DB9, 3 DB25, 4 RJ11
    int32_t modes;       // kModeRs232 | kModeRs422 | kModeRs485 bits
    int32_t testType;    // CARD or INTERFACE
    int32_t isCard;      // 1 on board rows, 0 on interface rows; not read by the program
};

inline constexpr int CardTypeCount = 22;      // rows of CardTypeTable; bounds every walk over it
inline constexpr int CardTypeBoardRows = 11;  // rows 0-10 are CARD types, 11-21 INTERFACE types

extern const CardType CardTypeTable[CardTypeCount];

// The row at a 0-based index, or nullptr when the index is outside the table.
const CardType* CardTypeAt(int index);
