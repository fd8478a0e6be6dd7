/*
 * Defines the card-type table and its lookups by PCI device id. Both lookups walk the table in
 * order and take the first row whose deviceId matches, so a later row with a duplicate id would
 * never be found. An unknown id gives nullptr.
 */
#include "card_types.h"

// The fields are ports, deviceId, secondAsic, name, connector, modes, testType and isCard. Only
// the 32-port rows set secondAsic. A kConnectorAsk row leaves the connector to
// SelectConnectorType. modes 7 is all three RS bits, and the last row allows RS422 only. Each name
// must fit 39 characters plus its terminator; the longest here has 38.
const CardType CardTypeTable[CardTypeCount] = {
    {8, 0x40, 0, "Tidewarden Zephyrin OCTA (8 PORT) RJ45", kConnectorRj45, 7, 0, 1},
    {32, 0x41, 1, "Tidewarden Zephyrin 32 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {8, 0x42, 0, "Tidewarden Zephyrin 8 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {16, 0x43, 0, "Tidewarden Zephyrin 16 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {4, 0x44, 0, "Tidewarden Zephyrin QUAD (4 PORT)", kConnectorDb9, 7, 0, 1},
    {8, 0x45, 0, "Tidewarden Zephyrin OCTA (8 PORT)", kConnectorDb9, 7, 0, 1},
    {4, 0x46, 0, "Tidewarden Zephyrin EXT I/F (4 PORT)", kConnectorDb9, 7, 0, 1},
    {8, 0x60, 0, "Tidewarden Halcyon OCTA (8 PORT) RJ45", kConnectorRj45, 7, 0, 1},
    {32, 0x61, 1, "Tidewarden Halcyon 32 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {8, 0x62, 0, "Tidewarden Halcyon 8 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {16, 0x63, 0, "Tidewarden Halcyon 16 PORT EXT I/F", kConnectorAsk, 7, 0, 1},
    {4, 0x64, 0, "Tidewarden Halcyon QUAD (4 PORT)", kConnectorDb9, 7, 0, 1},
    {8, 0x65, 0, "Tidewarden Halcyon OCTA (8 PORT)", kConnectorDb9, 7, 0, 1},
    {4, 0x66, 0, "Tidewarden Halcyon EXT I/F (4 PORT)", kConnectorDb9, 7, 0, 1},
    {4, 0x67, 0, "Tidewarden Halcyon QUAD (4 PORT) RJ45", kConnectorRj45, 7, 0, 1},
    {8, 0x68, 0, "Tidewarden Halcyon OCTA (8 PORT) RJ11", kConnectorRj11, 7, 0, 1},
    {8, 0x72, 0, "Tidewarden Halcyon OCTA (8 PORT) SMPTE", kConnectorDb9, kModeRs422, 0, 1},
};

const CardType* CardTypeFor(int deviceId) {
    for (const CardType& row : CardTypeTable)
        if (row.deviceId == deviceId) return &row;
    return nullptr;
}

const char* CardTypeName(int deviceId) {
    const CardType* row = CardTypeFor(deviceId);
    // An unknown id gives a null name, not an empty string, so callers must check before printing.
    return row ? row->name : nullptr;
}
