// Byte dumps of the bench test: a titled hex dump of a block, and one byte
// written out as its eight bits.
#pragma once

#include <cstdint>

// Prints "<title> [<length>]:", then the bytes 16 to a line, each line opened
// by "\n%04x:" with its offset and each byte as " %02x", and a closing newline.
// A length of 0 (or less) prints the title line alone.
void TitledHexDump(const char* title, const uint8_t* data, int length);

// The byte as eight '0'/'1' characters, most significant bit first. The text
// lives in one static buffer that the next call overwrites: print each result
// before asking for the next.
const char* FormatByteBits(uint8_t byte);
