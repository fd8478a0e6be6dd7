#include "test_summary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "banner.h"
#include "read_line.h"

namespace {

constexpr const char* kDashLine =
    "--------------------------------------------------------------------------------";

// Stable insertion sort of at most kMaxCards records by card number.
void SortByCardNumber(CardResult* records, int count) {
    for (int i = 1; i < count; ++i) {
        CardResult moving = records[i];
        int j = i;
        while (j > 0 && CompareCardResults(&records[j - 1], &moving) > 0) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = moving;
    }
}

// The summary lines: one per card position, each with its card number and at
// most 99 characters of text (carried in failureText).
CardResult SummaryLines[kMaxCards];

// Print order of the failure log: slot numbers sorted by card and port; slots
// of one card and port keep their logging order.
int FailureOrder[kFailureLogSlots];

}  // namespace

int CompareCardResults(const CardResult* a, const CardResult* b) {
    if (a->cardNumber != b->cardNumber) return a->cardNumber < b->cardNumber ? -1 : 1;
    return 0;
}

void WaitForMoreFailures() {
    printf(" Press ENTER to see additional failure information: ");
    fflush(stdout);
    ReadLine();
}

void PrintTestSummary() {
    const int cards = std::clamp(CardsToTest, 0, kMaxCards);

    SortByCardNumber(CardResults, cards);

    memset(SummaryLines, 0, sizeof SummaryLines);
    for (int i = 0; i < cards; ++i) {
        const CardType* type = CardTypeAt(Controllers[i].card);
        SummaryLines[i].cardNumber = CardNumberOf(&Controllers[i]);
        snprintf(SummaryLines[i].failureText, sizeof SummaryLines[i].failureText, "\n %d - PASSED - %s",
                 SummaryLines[i].cardNumber, type ? type->name : "");
    }
    SortByCardNumber(SummaryLines, cards);

    // Each failed record takes the first line with its card number that no
    // earlier record took: two boards reported in one physical slot must not
    // leave a failed card listed as PASSED.
    for (int i = 0; i < cards; ++i) {
        const CardResult& result = CardResults[i];
        if (result.status == 0) continue;
        for (int line = 0; line < cards; ++line) {
            if (SummaryLines[line].cardNumber != result.cardNumber || SummaryLines[line].status != 0) continue;
            SummaryLines[line].status = -1;
            snprintf(SummaryLines[line].failureText, sizeof SummaryLines[line].failureText,
                     "\n %d - FAILED - %s: %s", result.cardNumber, result.typeName, result.failureText);
            break;
        }
    }

    ShowBanner();
    int counted = 0;
    printf("%s\n", kDashLine);
    printf("TEST SUMMARY\n");
    for (int line = 0; line < cards; ++line) {
        printf("%s", SummaryLines[line].failureText);
        ++counted;
    }
    printf("\n\n");
    counted += 2;

    const int used = std::clamp(Failures.count, 0, kFailureLogSlots);
    if (used > 0) {
        printf("%s\n", kDashLine);
        printf("FAILURE DETAILS\n");
        printf("\n CARD  PORT  TEST          ERROR\n");
        counted += 3;

        for (int slot = 0; slot < used; ++slot) FailureOrder[slot] = slot;
        std::sort(FailureOrder, FailureOrder + used, [](int x, int y) {
            int order = CompareFailureEntries(&Failures.records[x], &Failures.records[y]);
            return order != 0 ? order < 0 : x < y;
        });

        for (int i = 0; i < used; ++i) {
            const FailureRecord& record = Failures.records[FailureOrder[i]];
            printf(" %02d    %02d    %-13s %s\n", record.card, record.port, record.test, record.message);
            ++counted;
            if (counted >= kSummaryPageLines && !DebugMode) {
                printf("\n");
                WaitForMoreFailures();
                printf("\n");
                counted = 0;
            }
        }
    }

    ClearFailureLog();
    printf("\n\n");
}
