// The small screen routines every tidediag screen is built from.
#pragma once

#include "driver_requests.h"

// Prints ESC "c": resets the terminal and clears it. Every screen starts with
// it, in debug mode too.
void ResetTerminal();

// The five-line title box, 80 columns wide for titles of at most 76
// characters: a row of '*', a blank row, the title one column left of centre
// (an odd spare blank goes to the right), a blank row, a row of '*'.
void PrintTitleBox(const char* title);

// withHeader non-zero: prints the card list's header line. Then, for a
// position >= 0, the row of the installed card at that position: its number
// (position + 1), type name, bus:slot and IRQ. Position -1 prints the header only.
void ShowCardRow(int position, int withHeader);
