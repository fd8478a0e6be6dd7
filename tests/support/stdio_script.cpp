#include "stdio_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
    static std::string path = TempPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_NE(freopen(path.c_str(), "r", stdin), nullptr);
}

void StdoutCapture::Start() {
    fflush(stdout);
    path_ = TempPath();
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

std::string StdoutCapture::Stop() {
    if (saved_ < 0) return {};
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path_.c_str());
    return text.str();
}

StdoutCapture::~StdoutCapture() { Stop(); }

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
