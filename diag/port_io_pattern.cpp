/*
 * Fills the loopback pattern with cycling printable characters and a closing zero.
 */
#include "port_io_pattern.h"

void BuildPortIoPattern(PortIoPattern* pattern) {
    for (int i = 0; i < kPortIoPatternBytes - 1; ++i) pattern->bytes[i] = static_cast<uint8_t>(33 + i % 94);
    pattern->bytes[kPortIoPatternBytes - 1] = 0;
}
