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

// While one of these lives, an exit() (ReadLine meeting end of input too
// early) fails the test binary instead of ending it with status 0, which the
// test runner would count as a pass.
inline bool ExitGuardArmed = false;

inline void FailOnGuardedExit() {
    if (ExitGuardArmed) {
        fprintf(stderr, "the program exited during a test that expected more input\n");
        _exit(1);
    }
}

struct ExitGuard {
    ExitGuard() {
        static const bool registered = (atexit(FailOnGuardedExit), true);
        (void)registered;
        ExitGuardArmed = true;
    }
    ~ExitGuard() { ExitGuardArmed = false; }
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
};
