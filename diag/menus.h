// The operator's menus and the state loop that moves between them.
#pragma once

#include "driver_requests.h"

// Menu state codes, returned by the menus and by the tests a menu starts.
inline constexpr int kStateProductMenu = 100;  // show the product menu
inline constexpr int kStatePortMenu = 102;     // the PORT TEST menu of the card at CurrentCard
inline constexpr int kStateQuit = 1;           // leave the loop
inline constexpr int kStateDone = 0;           // the loop has ended (no menu returns it)

// The product menu: the card list and a choice of card, stress test or quit.
// A card number (its leading digits, 1..CardCount) sets CurrentCard and goes
// on to that card's PORT TEST menu; an empty answer counts as "1"; "S" runs
// the stress test, "Q" quits, "B" redraws (case ignored). Anything else shows
// "Invalid selection" and asks again. Returns the next menu state.
int ProductMenu();

// The PORT TEST menu of one card: asks the card's connector when its type
// leaves it open (once per run), sets the card up again (SetCard, 50 ms), then
// offers a port number (1..the type's port count, leading digits), "A" all
// ports (also an empty answer), "I" the internal board test or "B" back.
// After a single port test returns kStatePortMenu, so the card is set up
// again before the next choice. Returns the next menu state.
int PortTestMenu(Controller* card, int position);

// Runs the menus from the product menu until the operator quits. Clears
// StopRequested before every product menu, so a stopped stress test can run
// again.
void RunMenuLoop();

// The number formed by the leading decimal digits of `answer`, or -1 when it
// does not start with a digit. Values past 99999 stay 99999.
int LeadingNumber(const char* answer);
