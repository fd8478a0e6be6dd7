// The test summary at the end of a cycle: one PASSED or FAILED line per card,
// then every logged failure sorted by card and port, paged for the operator.
#pragma once

#include "prod_state.h"

// Lines counted on one summary screen before the operator is asked for ENTER.
inline constexpr int kSummaryPageLines = 30;

// Prints the summary of the cycle over CardsToTest positions and clears the
// failure log. Runs on the main thread after every test thread has ended.
void PrintTestSummary();

// Asks for ENTER before the next page of failure details.
void WaitForMoreFailures();

// Sort order of result records and summary lines: by cardNumber; -1, 0 or 1.
int CompareCardResults(const CardResult* a, const CardResult* b);
