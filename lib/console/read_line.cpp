#include "read_line.h"

#if defined(TIDE_CONSOLE_READ_LINE)

#include <cstdio>
#include <cstdlib>

namespace {
char LineBuffer[kLineBufferSize];
}

char* ReadLine() {
    // Read byte by byte rather than with fgets: the count of bytes actually
    // stored is then known even when the line holds a NUL byte, so the newline
    // test looks at the real last character and never before the buffer.
    int stored = 0;
    int c = EOF;
    while (stored < kLineBufferSize - 1) {
        c = getchar();
        if (c == EOF) break;
        LineBuffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (stored == 0) exit(0);  // end of input at the prompt
    LineBuffer[stored] = '\0';

    if (LineBuffer[stored - 1] == '\n') {
        LineBuffer[stored - 1] = '\0';
    } else if (c != EOF) {
        // The line was longer than the buffer: drop the rest of it.
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
    return LineBuffer;
}

#endif
