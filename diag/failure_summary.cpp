#include "failure_summary.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "diag_state.h"
#include "raw_keyboard.h"

namespace {

constexpr int kDefaultPageHeight = 25;
constexpr int kHeaderLines = 4;
constexpr int kKeyPollUs = 100 * 1000;
constexpr const char* kRule = "===============================================================================";

// Waits for one key in raw mode and returns it. A read that fails gives 0
// (never an unset key). When standard input is not a terminal, a read of
// nothing is the end of the input, which would read nothing for ever: it
// counts as a key, so the summary goes on instead of waiting without end.
char WaitForKey() {
    const bool terminal = isatty(STDIN_FILENO);
    char key = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got > 0) return key;
        if (got < 0 && errno != EAGAIN && errno != EINTR) return 0;
        if (got == 0 && !terminal) return 0;
        usleep(kKeyPollUs);
    }
}

// The pause between two pages; returns the key that ended it.
char PauseForMore() {
    printf("%46s[more: press any key to continue]", "");
    fflush(stdout);
    SetRawKeyboard();
    const char key = WaitForKey();
    RestoreKeyboard();
    printf("\r\033[2K\r");
    return key;
}

}  // namespace

int SummaryPageHeight() {
    const char* text = getenv("LINES");
    if (text == nullptr) return kDefaultPageHeight;
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) value = INT_MAX;
    return value > 0 ? static_cast<int>(value) : kDefaultPageHeight;
}

void ShowFailureSummary() {
    printf("\n\n");
    if (Failures.count == 0) {
        printf("TEST PASSED\n\n");
        return;
    }
    const int pageHeight = SummaryPageHeight();
    printf("TEST FAILURE SUMMARY\n");
    printf("\nCARD  PORT  TEST       ERROR\n");
    printf("%s\n", kRule);

    long shown = kHeaderLines;
    for (const FailureRecord& record : Failures.records) {
        if (record.code == 0) continue;
        printf("%02d    %02d    %s     %s\n", record.card, record.port, record.test, record.message);
        ++shown;
        if (shown > static_cast<long>(pageHeight) - 2) shown = PauseForMore() == ' ' ? shown - 1 : 0;
    }
    printf("\n\n");
}
