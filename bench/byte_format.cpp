/*
 * Formats bytes for the console, as hex dumps and as bit strings.
 */
#include "byte_format.h"

#include <cstdio>

void TitledHexDump(const char* title, const uint8_t* data, int length) {
    printf("%s [%d]:", title, length);
    for (int i = 0; i < length; ++i) {
        if (i % 16 == 0) printf("\n%04x:", i);
        printf(" %02x", data[i]);
    }
    printf("\n");
}

const char* FormatByteBits(uint8_t byte) {
    static char bits[9];
    // Shifting 0x80 tests the most significant bit first: 0x05 gives "00000101".
    for (int bit = 0; bit < 8; ++bit) bits[bit] = (byte & (0x80 >> bit)) ? '1' : '0';
    bits[8] = '\0';
    return bits;
}
