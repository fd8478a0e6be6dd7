// Test fixture helper: makes standard input read a given text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Writes text to a fresh temporary file and reopens stdin on it, so stdio
// reads it from the start and meets end of input after its last byte.
inline void FeedStdin(const std::string& text) {
    char path[] = "/tmp/console_stdin_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) abort();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
    close(fd);
    if (!freopen(path, "r", stdin)) abort();
    unlink(path);
}
