/*
 * Prints the shared screen pieces: the terminal reset, the centred title box and one card-list row
 * looked up in the installed-card table.
 */
#include "screens.h"

#include <cstdio>

#include "card_types.h"
#include "diag_state.h"

namespace {
constexpr const char* kStarRow =
    "********************************************************************************";
}

void ResetTerminal() { printf("%cc", 27); }

void PrintTitleBox(const char* title) {
    const int length = snprintf(nullptr, 0, "%s", title);
    const int pad = 78 - length;
    // For a 10-character title, pad is 68, left is 33 and right is 35, so the title sits
    // right-aligned in a 43-wide field and the row is 1 + 43 + 35 + 1 = 80 columns.
    const int left = pad / 2 - 1;
    const int right = pad - left;
    printf("%s\n", kStarRow);
    printf("*%78s*\n", "");
    printf("*%*s%*s*\n", left + length, title, right, "");
    printf("*%78s*\n", "");
    printf("%s\n", kStarRow);
}

void ShowCardRow(int position, int withHeader) {
    if (withHeader) printf("CARD\tTYPE\t\t\t\t\t\tBUS:SLOT\tIRQ\n");
    if (position < 0 || position >= kMaxCards) return;
    const Controller& card = InstalledCards[position];
    const char* name = CardTypeName(card.devID);
    printf("%d\t%s\t\t%02d:%02d\t\t%d\n", position + 1, name ? name : "", card.bus, card.slot, card.irq);
}
