/*
 * A fixed table of the boards the bench knows, one row per board, and a linear lookup from a found
 * controller's PCI device id to the row's index.
 */
#include "card_types.h"

// Several names carry two blanks; row 13 still carries a placeholder part number.
const CardType CardTypeTable[kCardTypeCount] = {
    {8, 0x40, 0, "7310100 Zephyrin Octa RJ45", kConnectorRj45, 1},
    {32, 0x41, 1, "7310107 Zephyrin 32 Ext Intf", kConnectorDb9, 0},
    {8, 0x42, 0, "7310121 Zephyrin 8  EXT Intf", kConnectorDb9, 0},
    {16, 0x43, 0, "7310114 Zephyrin 16 Ext Intf", kConnectorDb9, 0},
    {4, 0x44, 0, "7310100 Zephyrin Quad", kConnectorDb9, 1},
    {8, 0x45, 0, "7310100 Zephyrin Octa", kConnectorDb9, 1},
    {4, 0x46, 0, "7310121 Zephyrin 4  Ext Intf", kConnectorDb9, 0},
    {8, 0x60, 0, "7310184 Halcyon Octa RJ45", kConnectorRj45, 1},
    {32, 0x61, 1, "7310177 Halcyon 32 Ext Intf", kConnectorDb9, 0},
    {8, 0x62, 0, "7310163 Halcyon 8  Ext Intf", kConnectorDb9, 0},
    {16, 0x63, 0, "7310170 Halcyon 16 Ext Intf", kConnectorDb9, 0},
    {4, 0x64, 0, "7310184 Halcyon Quad", kConnectorDb9, 1},
    {8, 0x65, 0, "7310184 Halcyon Octa", kConnectorDb9, 1},
    {4, 0x66, 0, "731xxxx Halcyon 4  Ext Intf", kConnectorDb9, 0},
    {4, 0x67, 0, "7310240 Halcyon 4J RJ45", kConnectorRj45, 0},
    {8, 0x68, 0, "7310247 Halcyon 8J RJ11", kConnectorRj11, 0},
    {8, 0x72, 0, "7310191 Halcyon Octa SMPTE", kConnectorDb9, 0},
};

int FindCardTypeById(int deviceId) {
    for (int row = 0; row < kCardTypeCount; ++row) {
        // Every deviceId in the table is distinct, so at most one row can match and "first" never
        // has to break a tie.
        if (CardTypeTable[row].deviceId == deviceId) return row;
    }
    // Callers that index CardTypeTable with the result must check for -1 first.
    return -1;
}
