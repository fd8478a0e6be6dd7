#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "raw_keyboard.h"

namespace {
int SetAttrCalls = 0;
int SetAttrFd = -1;
int SetAttrAction = -1;
}  // namespace

// Records every terminal-settings request of the helpers, then lets it through.
extern "C" int tcsetattr(int fd, int action, const struct termios* settings) noexcept {
    using Real = int (*)(int, int, const struct termios*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    ++SetAttrCalls;
    SetAttrFd = fd;
    SetAttrAction = action;
    return real(fd, action, settings);
}

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

#if defined(TIDE_PROFILE_BENCH)
const char* const kUnreadableText = "Error getting stdin terminal \n";
#else
const char* const kUnreadableText = "error getting stdin terminal \n";
#endif

long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Puts a given descriptor in place of standard input for one test.
class StdinSwap : public ::testing::Test {
protected:
    void TearDown() override {
        if (saved_ >= 0) {
            dup2(saved_, 0);
            close(saved_);
        }
        RawKeyboardActive = 0;
    }
    void UseAsStdin(int fd) {
        saved_ = dup(0);
        ASSERT_EQ(dup2(fd, 0), 0);
    }
    int saved_ = -1;
};

class RawKeyboardOnTerminal : public StdinSwap {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // A terminal with every flag the raw mode clears turned on, so that
        // each clear is seen.
        struct termios t;
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        t.c_lflag |= ICANON | ECHO | ECHONL | IEXTEN | ISIG | ECHOE | ECHOK;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 255;  // 25.5 s: a read that kept it would be plain to see
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        UseAsStdin(slave_);
    }
    void TearDown() override {
        StdinSwap::TearDown();
        close(slave_);
        close(master_);
    }
    int master_ = -1;
    int slave_ = -1;
    struct termios before_ {};
};

// In a fresh child, where SetRawKeyboard has never run: a restore with nothing
// saved must not apply an empty record (that would hang up the terminal).
void RestoreOnFreshTerminal() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(2);
    struct termios before;
    struct termios after;
    tcgetattr(slave, &before);
    dup2(slave, 0);
    RawKeyboardActive = 1;
    RestoreKeyboard();
    tcgetattr(slave, &after);
    bool same = after.c_lflag == before.c_lflag && after.c_cflag == before.c_cflag &&
                after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
                cfgetospeed(&after) == cfgetospeed(&before);
    if (!same) fprintf(stderr, "terminal settings changed\n");
    _exit(same && RawKeyboardActive == 0 ? 0 : 1);
}

TEST(RestoreKeyboard, BeforeAnyRawModeLeavesTheTerminalAlone) {
    // Re-executes the test binary for the child, so no earlier test's
    // SetRawKeyboard has run in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RestoreOnFreshTerminal(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RawKeyboardOnTerminal, AppliesRawSettingsAndKeepsTheRest) {
    SetAttrCalls = 0;
    CaptureStdout();
    EXPECT_EQ(SetRawKeyboard(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(RawKeyboardActive, 1);
    EXPECT_EQ(SetAttrCalls, 1);
    EXPECT_EQ(SetAttrFd, 0);
    EXPECT_EQ(SetAttrAction, TCSANOW);

    struct termios raw;
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag, before_.c_lflag & ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN));
    EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C must still raise the interrupt signal";
    EXPECT_EQ(raw.c_iflag, before_.c_iflag);
    EXPECT_EQ(raw.c_oflag, before_.c_oflag);
    EXPECT_EQ(raw.c_cflag, before_.c_cflag);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_cc[VINTR], before_.c_cc[VINTR]);
}

TEST_F(RawKeyboardOnTerminal, RestoreBringsBackTheSavedSettings) {
    SetRawKeyboard();
    SetAttrCalls = 0;
    RestoreKeyboard();
    EXPECT_EQ(RawKeyboardActive, 0);
    EXPECT_EQ(SetAttrCalls, 1);
    EXPECT_EQ(SetAttrAction, TCSANOW);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(0, memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc));
}

TEST_F(RawKeyboardOnTerminal, OneByteReadReturnsAtOnceWithOrWithoutAKey) {
    SetRawKeyboard();
    char c = 0;
    long long start = NowMs();
    EXPECT_EQ(read(0, &c, 1), 0) << "no key waiting: the read returns nothing";
    // At once: the terminal's 25.5 s wait is gone. The bound lies far from
    // both, so that neither a busy host nor a shorter wait decides it.
    EXPECT_LT(NowMs() - start, 10000);

    // A single key, no Enter: in raw mode it is readable at once.
    ASSERT_EQ(write(master_, "k", 1), 1);
    struct pollfd pfd {0, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    EXPECT_EQ(read(0, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    RestoreKeyboard();
}

TEST_F(RawKeyboardOnTerminal, RestoreWithoutRawModeLeavesTheTerminalAsFound) {
    // The exit handlers call it only when the flag is set; it does not check.
    SetRawKeyboard();
    RestoreKeyboard();
    RestoreKeyboard();
    struct termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(RawKeyboardActive, 0);
}

TEST_F(StdinSwap, NotATerminalPrintsTheTextAndStillAppliesAndSetsTheFlag) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    UseAsStdin(pipeFds[0]);
    SetAttrCalls = 0;
    CaptureStdout();
    int result = SetRawKeyboard();
    EXPECT_EQ(GetCapturedStdout(), kUnreadableText);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SetAttrCalls, 1) << "the raw settings are still applied";
    EXPECT_EQ(SetAttrFd, 0);
    EXPECT_EQ(RawKeyboardActive, 1);

    CaptureStdout();
    RestoreKeyboard();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(SetAttrCalls, 2);
    EXPECT_EQ(RawKeyboardActive, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
