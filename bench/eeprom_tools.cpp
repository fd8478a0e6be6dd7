/*
 * Runs the operator's two EEPROM passes over every card. ClearEeproms writes a 0xFF block to each
 * card. WriteEeproms first asks every card's type (StoreChosenType) and then hands each card to
 * ProgramCard, which skips cards already marked, writes the type's image, reads it back and
 * compares. Both passes reset EepromError and RebootNeeded at their start, and every failure goes
 * through ReportEepromFailure, which sets EepromError and marks the card.
 */
#include "eeprom_tools.h"

#include <cstdio>
#include <cstring>

#include "bench_state.h"
#include "board.h"
#include "console.h"
#include "eeprom_images.h"

// Every device id here appears in CardTypeTable, so the lookup in StoreChosenType always finds a
// row.
const CardTypeChoiceEntry CardTypeChoice[kCardTypeChoiceCount] = {
    {0x45, "7310100 Zephyrin Quad/Octa"},
    {0x41, "7310107 Zephyrin 32 Ext Intf"},
    {0x43, "7310114 Zephyrin 16 Ext Intf"},
    {0x42, "7310121 Zephyrin 8  Ext Intf"},
    {0x62, "7310163 Halcyon 8   Ext Intf"},
    {0x63, "7310170 Halcyon 16  Ext Intf"},
    {0x61, "7310177 Halcyon 32  Ext Intf"},
    {0x65, "7310184 Halcyon Quad/Octa"},
    {0x72, "7310191 Halcyon Octa SMPTE"},
    {0x67, "7310240 Halcyon 4J RJ45"},
    {0x68, "7310247 Halcyon 8J RJ11"},
};

namespace {

// The pauses: 5 s after a failed clear, 3 s after a failed write, read or compare, and 50 ms
// between the reset and reading the mark.
constexpr int kClearFailurePauseMs = 5000;
constexpr int kWriteFailurePauseMs = 3000;
constexpr int kResetSettleMs = 50;

// Every EEPROM failure: the error flag, the banner line, the card's line (its
// text, then the driver's controller index), the card's mark, and a pause in
// which the operator can read it.
void ReportEepromFailure(const char* cardLine, const Controller& controller, CardStats* card, const char* mark,
                         int pauseMs) {
    EepromError = 1;
    printf("\n\n*********** ERROR ***********\n");
    // The controller's driver index is appended to the text, which therefore ends with "#".
    printf("%s%d\n", cardLine, controller.index);
    MarkCardFailed(card, mark);
    SleepMs(pauseMs);
}

void PrintControllerConfiguration(const Controller& controller, const CardType& type, int card) {
    printf("\n*** CONTROLLER %d CONFIGURATION ***\n", card);
    printf("Slot                                  = %d\n", controller.slot);
    printf("Device ID                             = %2X\n", controller.devID);
    printf("Has 2 ASICS                           = %d\n", controller.has_2nd_asic);
    printf("Card#                                 = %d\n", controller.card);
    printf("Index                                 = %d\n", controller.index);
    printf("Card.deviceID                         = %2X\n", type.deviceId);
    printf("\n");
    printf("[Enter] to continue ");
    ReadLine();
}

// Stores the type the operator chose for card c before anything is written:
// the card record's type and controller, and the controller's second-ASIC
// flag and type row. They stay for the rest of the run.
void StoreChosenType(int c, int entry) {
    // The row is never -1, because every entry of CardTypeChoice has a matching row.
    const int row = FindCardTypeById(CardTypeChoice[entry].deviceId);
    Controller& controller = Controllers[c];
    CardStats& card = CardStatsTable[c];
    card.currentCardType = &CardTypeTable[row];
    card.currentController = &controller;
    controller.has_2nd_asic = CardTypeTable[row].secondAsic;
    // The card field receives the table row index, not the slot number c;
    // PrintControllerConfiguration shows it as Card#.
    controller.card = row;
}

enum class Programming { NextCard, Stop };

// Programs one card with its type's image unless its EEPROM already carries
// the mark; reads it back and compares. Stop after a compare failure.
Programming ProgramCard(int c, uint8_t* readBuffer) {
    const CardType& type = *CardStatsTable[c].currentCardType;
    Controller& controller = *CardStatsTable[c].currentController;
    CardStats& card = CardStatsTable[c];

    // Every EEPROM access to card c here comes after SetCard and a GlobalReset followed by the
    // settle pause.
    SetCard(DeviceFd, &controller, c);
    memset(readBuffer, 0, kEepromClearBytes);
    GlobalReset(DeviceFd, &controller);
    SleepMs(kResetSettleMs);
    // A failed read is treated as unprogrammed, so the card is written. An already marked card is
    // skipped with no message and without setting RebootNeeded.
    if (ReadEeprom(DeviceFd, readBuffer, kEepromClearBytes, &controller) == 0 && EepromIsProgrammed(readBuffer))
        return Programming::NextCard;
    memset(readBuffer, 0, kEepromClearBytes);

    if (DebugMode) PrintControllerConfiguration(controller, type, c);
    printf(" EEPROM Programming Started for [%s]\n", type.name);
    uint8_t image[kStandardImageBytes];
    int length;
    // The image length is 6 or 16 bytes, and that one length governs the write, the read-back and
    // the compare.
    if (type.quadOctaEeprom) {
        printf("  Using Quad/Octa EEPROM format\n");
        memcpy(image, QuadOctaEepromImage, kQuadOctaImageBytes);
        length = kQuadOctaImageBytes;
    } else {
        printf("  Using standard  EEPROM format: device id %02x\n", type.deviceId);
        PrepareStandardImage(type.deviceId, image);
        length = kStandardImageBytes;
    }

    // RebootNeeded is set by any successful write, even if the compare later fails.
    if (WriteEeprom(DeviceFd, image, length, &controller) == 0) {
        RebootNeeded = 1;
    } else {
        ReportEepromFailure("EEPROM write failed on card #", controller, &card, "ERROR: EEPROM WRITE FAILED!",
                            kWriteFailurePauseMs);
    }
    // Read back whatever the write reported.
    if (ReadEeprom(DeviceFd, readBuffer, length, &controller) != 0) {
        ReportEepromFailure("EEPROM Read Failed on Card #", controller, &card, "ERROR: EEPROM READ FAILED!",
                            kWriteFailurePauseMs);
        // A failed read-back moves on to the next card; only a compare failure ends the pass.
        return Programming::NextCard;
    }
    if (memcmp(readBuffer, image, static_cast<size_t>(length)) != 0) {
        ReportEepromFailure("EEPROM compare failed on card #", controller, &card, "ERROR: EEPROM COMPARE FAILED!",
                            kWriteFailurePauseMs);
        // Later cards stay unprogrammed, though their chosen types are already stored.
        return Programming::Stop;
    }
    return Programming::NextCard;
}

}  // namespace

void ShowCardTypeChoices() {
    printf("\n Tidewarden Bench Test v%s\n", kBenchVersion);
    printf("\n\n");
    // Numbers 0 to 10, which are the indices WriteEeproms accepts.
    for (int i = 0; i < kCardTypeChoiceCount; ++i) printf(" %2d - %s\n", i, CardTypeChoice[i].name);
}

void ClearEeproms() {
    EepromError = 0;
    RebootNeeded = 0;
    uint8_t block[kEepromClearBytes];
    // The same 0xFF block is written to every card.
    memset(block, 0xFF, sizeof block);
    for (int c = 0; c < CardCount; ++c) {
        Controller& controller = Controllers[c];
        SetCard(DeviceFd, &controller, c);
        // A failure does not end the loop: each failing card costs one report and a 5 s pause, and
        // the remaining cards are still cleared.
        if (WriteEeprom(DeviceFd, block, kEepromClearBytes, &controller) == 0) {
            RebootNeeded = 1;
            continue;
        }
        ReportEepromFailure("EEPROM Clear Write Failed on Card #", controller, &CardStatsTable[c],
                            "ERROR: EEPROM CLEAR WRITE FAILED!", kClearFailurePauseMs);
    }
}

void WriteEeproms() {
    EepromError = 0;
    RebootNeeded = 0;
    uint8_t readBuffer[kEepromClearBytes];
    memset(readBuffer, 0, sizeof readBuffer);

    ClearScreen();
    ShowCardTypeChoices();
    printf("\n\n");
    for (int c = 0; c < CardCount; ++c) {
        printf(" Enter number corresponding to the type of card in slot %i: ", c);
        // The argument is 10, the last entry's index. All types are asked before any card is
        // touched.
        StoreChosenType(c, ReadNumber(kCardTypeChoiceCount - 1));
        printf("\n");
    }
    for (int c = 0; c < CardCount; ++c) {
        if (ProgramCard(c, readBuffer) == Programming::Stop) return;
    }
}
