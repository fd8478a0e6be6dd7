/*
 * Flushes any pending prompt text before each line read, and builds the two ENTER prompts on top
 * of that.
 */
#include "prompts.h"

#include <cstdio>

#include "read_line.h"

namespace {
// Room for one character and the terminating NUL; the reader drops the rest of a longer answer.
constexpr int kEnterAnswerBytes = 2;
}

char* ReadLineBuf(char* buffer, int size) {
    fflush(stdout);  // the prompt shows before the wait, also on a pipe
    return ReadLineInto(buffer, size);
}

void PromptViewResults() {
    printf("Use SHIFT + Page Up/Page Down to view results or press <ENTER> to continue: ");
    char answer[kEnterAnswerBytes];
    ReadLineBuf(answer, sizeof answer);
}

void PromptContinue() {
    printf("Press <ENTER> to continue: ");
    char answer[kEnterAnswerBytes];
    ReadLineBuf(answer, sizeof answer);
}
