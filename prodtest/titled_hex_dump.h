// The loopback test's debug dump of a data block.
#pragma once

// Prints "<title>:", then the bytes 16 to a line, each line opened by
// "\n%04x:" with its offset and each byte as " %02x", and a closing newline.
void TitledHexDump(const char* title, const unsigned char* bytes, unsigned length);
