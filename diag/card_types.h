// The card types tidediag recognises: one row per board, matched to a found
// controller by its PCI device id. Read-only; each installed card works on its
// own copy (InstalledCardTypes, diag_state.h).
#pragma once

#include <cstdint>

#include "modem_signals.h"  // the connector codes kConnectorRj45, kConnectorDb9, kConnectorDb25, kConnectorRj11

// A connector code of this program's own: the choice is left to the operator
// (SelectConnectorType, connector_question.h).
inline constexpr int32_t kConnectorAsk = 0;

// RS modes a card type's ports support (the `modes` bits).
inline constexpr int32_t kModeRs232 = 1;
inline constexpr int32_t kModeRs422 = 2;
inline constexpr int32_t kModeRs485 = 4;

struct CardType {
    int32_t ports;       // 4, 8, 16 or 32: bounds the port menu, the walk and the stress test
    int32_t deviceId;    // PCI device id: the key a found controller is matched by
    int32_t secondAsic;  // 1 when the board carries ports 16-31
    char name[40];       // shown in the card list and by the stress test
    int32_t connector;   // kConnector* code; kConnectorAsk until the operator chose
    int32_t modes;       // kModeRs232 | kModeRs422 | kModeRs485 bits
    int32_t testType;    // 0 in every row; not read by this program
    int32_t isCard;      // 1 in every row; not read by this program
};

inline constexpr int CardTypeCount = 17;  // rows of CardTypeTable

extern const CardType CardTypeTable[CardTypeCount];

// The first row (in table order) with this device id, or nullptr.
const CardType* CardTypeFor(int deviceId);

// The name of the first row with this device id, or nullptr when no row has it.
const char* CardTypeName(int deviceId);
