// The card configuration of start-up: each found controller matched to its
// card-type row by device id, and the first card's register windows mapped.
#pragma once

// Configures card j (0 .. CardCount-1) as the first CardTypeTable row whose
// deviceId is its controller's devID: the controller's has_2nd_asic (the
// row's secondAsic) and card (the row's index), and the card's record
// (ports, cardType and currentCardType, controller and currentController).
// False, with nothing changed, when no row has that device id.
bool ConfigureCard(int j);

// Configures cards 0 .. CardCount-1; a card without a row is passed over.
// In debug mode each configured card prints its two configuration lines and
// pauses 3 s. Returns the number of cards configured.
int ConfigureCards();

// Maps the device's 16 KB of register windows into orbelPtr and prints the
// mapping lines; on failure prints the system error for "mmap" and leaves
// both windows null.
void MapRegisterWindows();
