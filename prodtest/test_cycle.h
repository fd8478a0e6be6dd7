// One test cycle over the card positions under test.
#pragma once

// The card types of the positions under test: board types, interface types, or both.
struct CycleMix {
    bool cards;
    bool interfaces;
};
CycleMix CycleMixOf(int positions);

// Checks each position's board against the board rows of the card type table
// (interface cycles): prints OK or CORRECTED per position (in debug mode a
// configuration dump instead), and replaces the entered type of a position
// whose board is of another type. Returns true when a correction was made.
bool CheckControllerIds(int positions);

// One cycle over CardsToTest positions: banner, mix check, the EEPROM stage or
// the ID check, one card thread per position, the wait for the port threads,
// the interrupt test and the summary.
void RunTests();

// Pause between two card thread starts.
inline constexpr int kCardThreadStaggerUs = 200 * 1000;
