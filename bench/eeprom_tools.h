// CLEAR EEPROM and WRITE EEPROM: the two bench tests that work on the boards'
// configuration EEPROMs. Both run in the main thread while no test thread
// exists, mark failing cards, and set RebootNeeded (something was cleared or
// written) and EepromError (a write, read or compare failed), on which the
// menu loop and start-up decide between a reboot and an error message.
#pragma once

#include <cstdint>

// One card type an EEPROM can be programmed for: the number the operator
// types is the entry's index; the device id selects the card type row (its
// Quad/Octa flag picks the image, its name is printed while programming).
struct CardTypeChoiceEntry {
    int32_t deviceId;
    const char* name;  // as the list shows it (not always the row's name)
};
inline constexpr int kCardTypeChoiceCount = 11;
extern const CardTypeChoiceEntry CardTypeChoice[kCardTypeChoiceCount];

// Bytes the clear writes, and the bytes read to look for the programmed mark.
inline constexpr int kEepromClearBytes = 128;

// The list screen: the banner, then " %2d - %s\n" for every entry.
void ShowCardTypeChoices();

// Overwrites the first 128 bytes of every card's EEPROM with 0xFF. A failing
// card is reported, marked, and followed by a 5 s pause; the others go on.
void ClearEeproms();

// Asks the type of every card, stores it as the card's type (card record,
// has_2nd_asic, card), then programs every card not yet programmed with its
// type's image, reads it back and compares. The first compare failure ends it.
void WriteEeproms();
