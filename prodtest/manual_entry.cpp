/*
 * Holds the console dialogue in which the operator gives the number of cards to test and their
 * types. EnterCardsManually asks for the count, then one type for all or one per position, and
 * stores each choice with SetEnteredType. Every number passes through ReadNumberInRange. Type
 * choices are shown 1-based by ListCardTypes and turned back into 0-based table rows in
 * PromptCardType.
 */
#include "manual_entry.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>

#include "banner.h"
#include "card_types.h"
#include "read_line.h"
#include "prod_state.h"

int ReadNumberInRange(int min, int max, int defaultValue) {
    // Starting below min makes a first unconvertible answer fail the range check. For min 1, max
    // 5: "abc" keeps 0 and is re-prompted; "7" is rejected; a later "abc" keeps 7 and is rejected
    // again.
    int value = min - 1;
    for (;;) {
        const char* line = ReadLine();
        if (line[0] == '\0') {
            // The default returns without a range check.
            if (defaultValue != kNoDefault) return defaultValue;
            // No default: an empty answer is rejected like an out-of-range one.
        } else {
            // Nothing converted: the previous (rejected) value stays.
            sscanf(line, "%i", &value);
        }
        if (value >= min && value <= max) return value;
        printf("Please enter a number %d-%d: ", min, max);
    }
}

void ListCardTypes() {
    printf("%-40s%-40s\n", "[CARDS]", "[INTERFACES]");
    for (int k = 1; k <= CardTypeBoardRows; ++k) {
        printf("%2d %-37s", k, CardTypeTable[k - 1].name);
        // The right column is numbered k + CardTypeBoardRows, so every shown number is its table
        // index + 1, which PromptCardType subtracts.
        printf("%2d %-37s", k + CardTypeBoardRows, CardTypeTable[k - 1 + CardTypeBoardRows].name);
        printf("\n");
    }
}

int PromptCardType(const char* format, ...) {
    ShowBanner();
    ListCardTypes();
    printf("\n\n");
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    return ReadNumberInRange(1, CardTypeCount, kNoDefault) - 1;
}

int AskSameType() {
    printf("\n\nAre all the cards the same type? Yes/No [Y]: ");
    const char* answer = ReadLine();
    // An empty answer counts as yes; anything but y or yes in any case, such as "ye", is no.
    if (answer[0] == '\0' || strcasecmp(answer, "y") == 0 || strcasecmp(answer, "yes") == 0) return 1;
    return 0;
}

int EnterCardsManually() {
    ShowBanner();
    printf("%d cards found.\n\n", CardsFound);
    printf("Enter the number of cards to test [%d]: ", CardsFound);
    int count = ReadNumberInRange(1, CardsFound, CardsFound);

    // With one card the same-type question is skipped.
    if (count == 1 || AskSameType()) {
        int row = PromptCardType("Enter card type: ");
        for (int position = 0; position < count; ++position) SetEnteredType(position, row);
    } else {
        // Slots here are positions + 1, not the boards' physical slots.
        for (int position = 0; position < count; ++position)
            SetEnteredType(position, PromptCardType("Enter card type for slot %d: ", position + 1));
    }
    return count;
}
