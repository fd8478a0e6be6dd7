/*
 * Asks which interface connectors an installed card's cables lead to, once per card, for types
 * whose row leaves this open. SelectConnectorType finds the card's position and returns unless its
 * type copy still holds kConnectorAsk. It then shows the card's row and repeats the prompt until
 * ConnectorForAnswer accepts an answer, and stores the code in the copy so later calls return at
 * once.
 */
#include "connector_question.h"

#include <cstdio>
#include <cstring>

#include "card_types.h"
#include "diag_state.h"
#include "prompts.h"
#include "screens.h"

namespace {
constexpr int kAnswerBytes = 64;
}

int ConnectorForAnswer(const char* answer) {
    // The menu numbers 1, 2, 3 stand for DB9, RJ45 and DB25.
    if (answer[0] == '\0' || strcmp(answer, "1") == 0) return kConnectorDb9;
    if (answer[0] == '2') return kConnectorRj45;
    if (answer[0] == '3') return kConnectorDb25;
    return -1;
}

void SelectConnectorType(Controller* card) {
    const int position = CardPositionOf(card);
    if (position < 0) return;
    CardType& type = InstalledCardTypes[position];
    if (type.connector != kConnectorAsk) return;

    ResetTerminal();
    ShowCardRow(position, 1);
    printf("\nThis is card has cable[s] that attach it to:\n\n");
    printf(" 1. interface[s] with DB9  connectors\n");
    printf(" 2. interface[s] with RJ45 connectors\n");
    printf(" 3. interface[s] with DB25 connectors\n\n");
    for (;;) {
        printf("Enter selection [1]: ");
        char answer[kAnswerBytes];
        ReadLineBuf(answer, sizeof answer);
        const int connector = ConnectorForAnswer(answer);
        if (connector >= 0) {
            type.connector = connector;
            return;
        }
        printf("Unrecognized value '%s', please try again.\n", answer);
    }
}
