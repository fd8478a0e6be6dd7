// The failure summary: "TEST PASSED", or every record of the run's failure
// log paged to the screen height.
#pragma once

// Page height: "LINES" read as a decimal number (leading blanks and a sign
// allowed, digits up to the first other character); 25 when it is unset, has
// no digits, or is 0 or negative.
int SummaryPageHeight();

// Prints the summary. Between pages it shows "[more: press any key to
// continue]" and waits for one raw key: a blank shows one more record before
// the next pause, any other key a new page. Call only when no test thread runs.
void ShowFailureSummary();
