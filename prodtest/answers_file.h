// The answers file "ptest-input.txt": card type and card count for unattended passes.
#pragma once

inline constexpr const char* kAnswersFileName = "ptest-input.txt";

// Reads the answers file in the working directory. Returns the card count as
// read, with the entered types of positions 0 .. count-1 (at most 16) written;
// -1 when the operator has to enter them (file missing, unreadable, or a type
// no row matches).
int ReadAnswersFile();

// 0-based index of the first row whose name contains `text` (case-sensitive),
// announced as "\n %d = %s"; -1 when no row matches.
int FindCardType(const char* text);
