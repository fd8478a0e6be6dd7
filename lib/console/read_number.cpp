/*
 * Turns lines from the shared ReadLine buffer into bounded numbers and re-prompts until one fits.
 * Each line goes through sscanf, and the value stays -1 when nothing converts.
 */
#include "read_number.h"

#if defined(TIDE_CONSOLE_READ_NUMBER)

#include <cstdio>

#include "read_line.h"

namespace {
// The number on the line, or -1 when the line holds none.
int ConvertLine(const char* line) {
    int value = -1;
    // A typed negative number such as -5 fails the range check in the same way as a line that
    // holds no number.
    sscanf(line, "%i", &value);
    return value;
}
}  // namespace

int ReadNumber(int max) {
    for (;;) {
        int value = ConvertLine(ReadLine());
        if (value >= 0 && value <= max) return value;
        printf("Please enter a number 0-%d: ", max);
    }
}

int ReadNumberDefault(int max, int def) {
    for (;;) {
        const char* line = ReadLine();
        if (line[0] == '\0') return def;
        int value = ConvertLine(line);
        if (value >= 0 && value <= max) return value;
        printf("Please enter a number 0-%d [%d]: ", max, def);
    }
}

#endif
