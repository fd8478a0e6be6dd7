// Reads a whole file for a test: a trace, a captured output, a sample file.
#pragma once

#include <string>

// The file's bytes as they stand; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
