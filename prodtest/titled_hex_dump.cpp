/*
 * Prints a data block as hex under a title, sixteen bytes per line, each line led by its offset.
 */
#include "titled_hex_dump.h"

#include <cstdio>

void TitledHexDump(const char* title, const unsigned char* bytes, unsigned length) {
    printf("%s:", title);
    for (unsigned i = 0; i < length; ++i) {
        if (i % 16 == 0) printf("\n%04x:", i);
        printf(" %02x", bytes[i]);
    }
    printf("\n");
}
