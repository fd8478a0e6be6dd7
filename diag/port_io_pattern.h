// The 1024-byte text pattern that the port I/O test and the stress test loop
// through a port, four chunks of 256 bytes at a time.
#pragma once

#include <cstdint>

inline constexpr int kPortIoPatternBytes = 1024;
inline constexpr int kPortIoChunkBytes = 256;
inline constexpr int kPortIoChunks = kPortIoPatternBytes / kPortIoChunkBytes;

struct PortIoPattern {
    uint8_t bytes[kPortIoPatternBytes];
};

// Byte i (0..1022) is 33 + (i mod 94): the printable characters "!" through
// "~" in order, over and over; byte 1023 is 0.
void BuildPortIoPattern(PortIoPattern* pattern);

// Chunk c (0..3) of the pattern: bytes c*256 .. c*256+255.
inline const uint8_t* PortIoChunk(const PortIoPattern& pattern, int chunk) {
    return pattern.bytes + chunk * kPortIoChunkBytes;
}
