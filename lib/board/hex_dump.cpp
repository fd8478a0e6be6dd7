/*
 * Prints bytes as hex, sixteen per line with an offset, in diagnostic builds only.
 */
#include "hex_dump.h"

#include <cstdio>

#if defined(TIDE_PROFILE_DIAG)
void HexDump(const unsigned char* bytes, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        if (i % 16 == 0) printf("\n%04x ", i);
        printf(" %02x", bytes[i]);
    }
    printf("\n");
}
#endif
