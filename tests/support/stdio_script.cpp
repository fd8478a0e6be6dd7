#include "stdio_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

bool exitGuardArmed = false;
bool exitGuardInstalled = false;

void ExitGuard() {
    if (!exitGuardArmed) return;
    fflush(stdout);
    fprintf(stderr, "\nunexpected program exit inside a test (input ran out?)\n");
    _exit(3);
}

// A fresh, empty file of our own in /tmp.
std::string TempPath() {
    char path[] = "/tmp/tide-stdio-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

}  // namespace

void ArmExitGuard(bool armed) {
    if (!exitGuardInstalled) {
        atexit(ExitGuard);
        exitGuardInstalled = true;
    }
    exitGuardArmed = armed;
}

void ScriptStdin(const std::string& text) {
    // A fresh file per script, removed as soon as standard input holds it
    // open: the test leaves nothing behind, whichever way the process ends.
    std::string path = TempPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    FILE* reopened = freopen(path.c_str(), "r", stdin);
    unlink(path.c_str());
    ASSERT_NE(reopened, nullptr);
}

// The capture file is unlinked at once and read back through a descriptor of
// its own, so a process that ends inside a capture leaves no file behind.
void StdoutCapture::Start() {
    fflush(stdout);
    std::string path = TempPath();
    fd_ = open(path.c_str(), O_RDWR | O_TRUNC);
    unlink(path.c_str());
    ASSERT_GE(fd_, 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd_, STDOUT_FILENO);
}

std::string StdoutCapture::Stop() {
    if (saved_ < 0) return {};
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd_, chunk, sizeof chunk, at);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    close(fd_);
    fd_ = -1;
    return text;
}

StdoutCapture::~StdoutCapture() { Stop(); }

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
