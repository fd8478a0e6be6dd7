// The banner and the usage notice that open every tidediag run.
#pragma once

// Lines of the usage notice, each at most 80 columns and ended by a newline.
inline constexpr int kUsageNoticeLines = 17;
extern const char* const UsageNotice;

// Resets the terminal and shows the program's name, part number, version and
// build date.
void ShowBanner();

// Shows the usage notice and the card limit, then waits for ENTER (any
// answer continues).
void ShowNotice();
