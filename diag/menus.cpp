/*
 * Presents the product menu and each card's PORT TEST menu, and moves between them through integer
 * state codes. ProductMenu and PortTestMenu each loop until an answer is valid. They then return
 * the next state, either directly or as whatever the started test returns, and RunMenuLoop
 * dispatches on that state until kStateQuit becomes kStateDone. The chosen card is kept in
 * CurrentCard, so kStatePortMenu can reopen the same card's menu after a single port test.
 */
#include "menus.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "connector_question.h"
#include "controller_setup.h"
#include "diag_state.h"
#include "internal_board_test.h"
#include "port_io_test.h"
#include "prompts.h"
#include "screens.h"
#include "stress_test.h"
#include "test_all_ports.h"

namespace {

constexpr int kProductAnswerBytes = 32;
constexpr int kPortAnswerBytes = 3;
constexpr int kSetCardPauseUs = 50 * 1000;
// Keeps the digit accumulation from overflowing an int: for "123456" the value reaches 123456 at
// the sixth digit and 99999 is returned.
constexpr int kLeadingNumberCap = 99999;

constexpr const char* kProductChoices =
    "\n"
    "Please enter:\n"
    "\n"
    "   [card-number]   to test a specific card\n"
    "         S         to stress test all cards\n"
    "         Q         to quit\n"
    "\n"
    "Selection [1]: ";

constexpr const char* kPortChoices =
    "\n"
    "Please enter:\n"
    "\n"
    "   [port-number]   to test a specific external port\n"
    "         A         to test all external ports\n"
    "         I         to perform internal board tests\n"
    "         B         to go back to board selection screen\n"
    "\n"
    "NOTE: For external port tests, ensure loopback plug(s) are attached to desired\n"
    "      port(s) before proceeding.\n"
    "\n"
    "Selection [A]: ";

// Reads a menu answer into `answer`; an empty one becomes `empty`.
void ReadMenuAnswer(char* answer, int size, const char* empty) {
    ReadLineBuf(answer, size);
    // Substituting the default means an empty line selects card 1 at the product menu and all
    // ports at the port menu.
    if (answer[0] == '\0') snprintf(answer, size, "%s", empty);
}

void ShowInvalidSelection(const char* answer) {
    ResetTerminal();
    printf("\n\nInvalid selection: '%s'\n\n", answer);
}

}  // namespace

int LeadingNumber(const char* answer) {
    // -1 lies outside every accepted range, so an answer starting with a non-digit falls through
    // to "Invalid selection"; "3x" still yields 3.
    if (answer[0] < '0' || answer[0] > '9') return -1;
    int value = 0;
    for (const char* at = answer; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        if (value > kLeadingNumberCap) return kLeadingNumberCap;
    }
    return value;
}

int ProductMenu() {
    ResetTerminal();
    PrintTitleBox("PRODUCT(s) INSTALLED");
    printf("\n");
    for (;;) {
        ShowCardRow(-1, 1);
        // Both bounds are checked so a CardCount above kMaxCards never indexes past the card
        // arrays.
        for (int i = 0; i < CardCount && i < kMaxCards; ++i) ShowCardRow(i, 0);
        printf("%s", kProductChoices);

        char answer[kProductAnswerBytes];
        ReadMenuAnswer(answer, sizeof answer, "1");
        if (strcasecmp(answer, "S") == 0) return StressTest();
        if (strcasecmp(answer, "Q") == 0) return kStateQuit;
        // Returning the product-menu state makes RunMenuLoop call ProductMenu again, which clears
        // and redraws the screen.
        if (strcasecmp(answer, "B") == 0) return kStateProductMenu;

        const int number = LeadingNumber(answer);
        // For example "2" with CardCount 3 selects index 1; "0" and "4" are rejected.
        if (number >= 1 && number <= CardCount && number <= kMaxCards) {
            CurrentCard = number - 1;
            return PortTestMenu(&InstalledCards[CurrentCard], CurrentCard);
        }
        ShowInvalidSelection(answer);
    }
}

int PortTestMenu(Controller* card, int position) {
    SelectConnectorType(card);
    SetCard(DeviceFd, card, position);  // its result is not looked at: the menu shows anyway
    usleep(kSetCardPauseUs);
    ResetTerminal();
    PrintTitleBox("PORT TEST");

    const CardType* type = &InstalledCardTypes[position];
    // Clamping the type's port count to kMaxPorts keeps larger port numbers from being accepted.
    const int ports = type->ports < kMaxPorts ? type->ports : kMaxPorts;
    for (;;) {
        printf("\n");
        ShowCardRow(position, 1);
        printf("%s", kPortChoices);

        char answer[kPortAnswerBytes];
        ReadMenuAnswer(answer, sizeof answer, "A");
        if (strcasecmp(answer, "A") == 0) return TestAllPorts(card, type);
        if (strcasecmp(answer, "I") == 0) return InternalBoardTest(card);
        if (strcasecmp(answer, "B") == 0) return kStateProductMenu;

        const int number = LeadingNumber(answer);
        if (number >= 1 && number <= ports) {
            PortIoTest(DeviceFd, number - 1, type, card);
            printf("\n");
            PromptViewResults();
            // Returning kStatePortMenu instead of looping here makes RunMenuLoop call PortTestMenu
            // anew, so the connector question and SetCard run again before the next choice.
            return kStatePortMenu;
        }
        ShowInvalidSelection(answer);
    }
}

void RunMenuLoop() {
    int state = kStateProductMenu;
    while (state != kStateDone) {
        switch (state) {
            case kStateProductMenu:
                StopRequested = 0;
                state = ProductMenu();
                break;
            case kStatePortMenu:
                state = PortTestMenu(&InstalledCards[CurrentCard], CurrentCard);
                break;
            case kStateQuit:
                state = kStateDone;
                break;
            // Any other code, such as an unexpected value returned by a test, falls back to the
            // product menu.
            default:
                state = kStateProductMenu;
                break;
        }
    }
}
