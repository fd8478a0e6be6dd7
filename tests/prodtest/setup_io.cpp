#include "setup_io.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    char path[] = "/tmp/tideprod-setup-XXXXXX";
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

void ProdSetupTest::SetUp() {
    DebugMode = 0;
    memset(Controllers, 0, sizeof Controllers);
    ClearResultTable();
    ClearFailureLog();
    CardsFound = 0;
    CardsToTest = 0;

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    char dir[] = "/tmp/tideprod-answers-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ArmExitGuard(true);
}

void ProdSetupTest::TearDown() {
    ArmExitGuard(false);
    DebugMode = 0;
    unlink((dir_ + "/ptest-input.txt").c_str());
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    rmdir(dir_.c_str());
}

void ProdSetupTest::WriteAnswers(const std::string& text) {
    std::ofstream out(dir_ + "/ptest-input.txt", std::ios::binary | std::ios::trunc);
    out << text;
}

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
