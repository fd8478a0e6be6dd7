/*
 * Linear scan returning the index of the first unequal byte.
 */
#include "find_mismatch.h"

int FindMismatch(const unsigned char* a, const unsigned char* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return i;
    }
    return -1;
}
