/*
 * Walks both blocks as unsigned bytes and stops at the first mismatch, so later bytes are never
 * read.
 */
#include "compare_data.h"

#if defined(TIDE_CONSOLE_COMPARE_DATA)

int CompareData(const void* a, const void* b, int length) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (int i = 0; i < length; ++i) {
        if (x[i] != y[i]) return i == 0 ? -1 : i;
    }
    return 0;
}

#endif
