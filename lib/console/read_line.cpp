#include "read_line.h"

#include <cstdio>
#include <cstdlib>

char* ReadLineInto(char* buffer, int size) {
    if (size < 2) {
        // No room for a character: nothing to read into.
        if (size == 1) buffer[0] = '\0';
        return buffer;
    }
    // Read byte by byte rather than with fgets: the count of bytes actually
    // stored is then known even when the line holds a NUL byte, so the newline
    // test looks at the real last character and never before the buffer.
    int stored = 0;
    int c = EOF;
    while (stored < size - 1) {
        c = getchar();
        if (c == EOF) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (stored == 0) exit(0);  // end of input at the prompt
    buffer[stored] = '\0';

    if (buffer[stored - 1] == '\n') {
        buffer[stored - 1] = '\0';
    } else if (c != EOF) {
        // The line was longer than the buffer: drop the rest of it.
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
    return buffer;
}

#if defined(TIDE_CONSOLE_READ_LINE)

namespace {
char LineBuffer[kLineBufferSize];
}

char* ReadLine() { return ReadLineInto(LineBuffer, kLineBufferSize); }

#endif
