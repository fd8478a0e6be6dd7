// Hex dump of a byte block on standard output.
#pragma once

#if defined(TIDE_PROFILE_DIAG)
// Sixteen bytes to a line, each line "\n%04x " with the offset followed by the
// bytes as " %02x", and one newline at the end: 0 bytes print only "\n".
void HexDump(const unsigned char* bytes, unsigned length);
#endif
