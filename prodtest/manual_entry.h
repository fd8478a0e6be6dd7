// The operator's dialogue for the number of cards and their types.
#pragma once

#include <climits>

// Asks how many of the CardsFound cards to test and their types, writes the
// entered types and returns the number (1 .. CardsFound).
int EnterCardsManually();

// Shows the card type list and the printf-style prompt; returns the chosen
// 0-based row index (0-21).
int PromptCardType(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 when the operator says all cards are of one type, else 0.
int AskSameType();

// Prints the two-column list of card types: 12 lines of at most 80 columns.
void ListCardTypes();

// Passed as the default of ReadNumberInRange when an empty line has no meaning:
// it is then re-prompted like an out-of-range answer.
inline constexpr int kNoDefault = INT_MIN;

// Reads a number in min..max ("%i": decimal, 0x hexadecimal, 0 octal); an empty
// line gives `defaultValue`. Re-prompts "Please enter a number %d-%d: " otherwise.
int ReadNumberInRange(int min, int max, int defaultValue);
