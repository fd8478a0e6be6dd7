/*
 * Holds the read-only card type table and a bounds-checked lookup by row index. Interface rows
 * reuse the ids 0x43 and 0x41 of their host boards, so a device id alone does not pick one row.
 * Modes 7 means RS-232, RS-422 and RS-485 together, while the SMPTE row's 2 means RS-422 only.
 */
#include "card_types.h"

// Board rows first (CARD), then the interface boxes (INTERFACE), which repeat
// the device id of their host board: 0x43 for the 16-port host, 0x41 for the
// 32-port host.
const CardType CardTypeTable[CardTypeCount] = {
    {8, 0x45, 0, "7310100 Zep OCTA (8P)", 2, 7, CARD, 1},
    {32, 0x41, 1, "7310107 Zep 32 port ext I/F", 2, 7, CARD, 1},
    {16, 0x43, 0, "7310114 Zep 16 port ext I/F", 2, 7, CARD, 1},
    {8, 0x42, 0, "7310121 Zep 8 port ext I/F", 2, 7, CARD, 1},
    {8, 0x62, 0, "7310163 Hal 8 port ext I/F", 2, 7, CARD, 1},
    {16, 0x63, 0, "7310170 Hal 16 port ext I/F", 2, 7, CARD, 1},
    {32, 0x61, 1, "7310177 Hal 32 port ext I/F", 2, 7, CARD, 1},
    {8, 0x65, 0, "7310184 Hal octa (8P)", 2, 7, CARD, 1},
    {8, 0x72, 0, "7310191 Hal octa (8P) SMPTE", 2, 2, CARD, 1},
    {4, 0x67, 0, "7310240 Hal quad (4P) RJ45", 1, 7, CARD, 1},
    {8, 0x68, 0, "7310247 Hal octa (8P) RJ11", 4, 7, CARD, 1},
    {16, 0x43, 0, "7310128 16P DB9 Intf", 2, 7, INTERFACE, 0},
    {16, 0x43, 0, "7310135 16P Surge DB9 Intf", 2, 7, INTERFACE, 0},
    {8, 0x43, 0, "7310142 8P DB9 Intf", 2, 7, INTERFACE, 0},
    {8, 0x43, 0, "7310149 8P Surge DB9 Intf", 2, 7, INTERFACE, 0},
    {4, 0x43, 0, "7310156 4P DB9 Intf", 2, 7, INTERFACE, 0},
    {16, 0x43, 0, "7310198 16P Rackmount Intf", 1, 7, INTERFACE, 0},
    {32, 0x41, 1, "7310205 32P Rackmount Intf", 1, 7, INTERFACE, 0},
    {8, 0x43, 0, "7310212 8P DB25F Intf", 3, 7, INTERFACE, 0},
    {8, 0x43, 0, "7310219 8P Surge DB25M Intf", 3, 7, INTERFACE, 0},
    {16, 0x43, 0, "7310226 16P DB25F Intf", 3, 7, INTERFACE, 0},
    {16, 0x43, 0, "7310233 16P Surge DB25M Intf", 3, 7, INTERFACE, 0},
};

const CardType* CardTypeAt(int index) {
    // Index 9, which the operator enters as 10, gives the 4-port RJ45 board (connector 1). Indexes
    // such as -1 or 22 give nullptr, which callers must check.
    if (index < 0 || index >= CardTypeCount) return nullptr;
    return &CardTypeTable[index];
}
