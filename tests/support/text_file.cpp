/*
 * Reads a file's whole contents, byte for byte, into a string.
 */
#include "text_file.h"

#include <fstream>
#include <sstream>

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
