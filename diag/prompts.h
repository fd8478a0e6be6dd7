// Line input of tidediag's prompts.
#pragma once

// Reads one line from standard input into the caller's buffer of `size`
// bytes (2 for ENTER prompts, 3 for the port menu and go-back questions, 32
// for the product menu, 64 for the connector question): at most size - 1
// characters, the newline removed, the rest of a longer line dropped. End of
// input ends the program with status 0 through the exit handler. Returns the
// buffer.
char* ReadLineBuf(char* buffer, int size);

// "Use SHIFT + Page Up/Page Down to view results or press <ENTER> to
// continue: " and one line, whose answer is not looked at.
void PromptViewResults();

// "Press <ENTER> to continue: " and one line, whose answer is not looked at.
void PromptContinue();
