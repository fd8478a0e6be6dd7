// CheckStopKey: which keys stop the stress test, one byte per check, and a
// check that never waits for input, whatever standard input is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "diag_state.h"
#include "stop_key.h"

namespace {

class StopKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopRequested = 0;
        savedStdin_ = dup(STDIN_FILENO);
    }
    void TearDown() override {
        dup2(savedStdin_, STDIN_FILENO);
        close(savedStdin_);
        for (int fd : open_) close(fd);
        StopRequested = 0;
    }
    // A pipe as standard input; returns its write end.
    int PipeStdin() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        open_.push_back(fds[1]);
        return fds[1];
    }
    // True when nothing is left to read on standard input.
    bool InputEmpty() {
        const int flags = fcntl(STDIN_FILENO, F_GETFL);
        fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        fcntl(STDIN_FILENO, F_SETFL, flags);
        return n <= 0;
    }
    // Runs one check on a thread of its own; false when it is still waiting
    // after a few seconds (then `release` is written to `fd` to end it).
    // (A mutex and condition variable rather than std::future: valgrind's
    // thread checker follows these, not the futex inside the future.)
    bool CheckReturnsAtOnce(int fd, const std::string& release) {
        std::mutex lock;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread check([&] {
            CheckStopKey();
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            doneChanged.notify_one();
        });
        bool returned;
        {
            std::unique_lock<std::mutex> hold(lock);
            returned = doneChanged.wait_for(hold, std::chrono::seconds(5), [&] { return done; });
        }
        if (!returned) {
            EXPECT_EQ(write(fd, release.data(), release.size()), static_cast<ssize_t>(release.size()));
        }
        check.join();
        return returned;
    }
    int savedStdin_ = -1;
    std::vector<int> open_;
};

struct KeyCase {
    std::string key;
    int stops;
};

class StopKeyCaseTest : public StopKeyTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(StopKeyCaseTest, TheKeyIsConsumedAndOnlySStops) {
    const int fd = PipeStdin();
    ASSERT_EQ(write(fd, GetParam().key.data(), 1), 1);
    CheckStopKey();
    EXPECT_EQ(StopRequested.load(), GetParam().stops);
    EXPECT_TRUE(InputEmpty());
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeyCaseTest,
                         ::testing::Values(KeyCase{"S", 1}, KeyCase{"s", 1}, KeyCase{"x", 0}, KeyCase{"q", 0},
                                           KeyCase{" ", 0}, KeyCase{"\n", 0}, KeyCase{"\x1b", 0},
                                           KeyCase{std::string(1, '\0'), 0}));

TEST_F(StopKeyTest, EachCheckReadsOneByteAndNothingClearsTheStop) {
    const int fd = PipeStdin();
    ASSERT_EQ(write(fd, "xSx", 3), 3);
    CheckStopKey();
    EXPECT_EQ(StopRequested.load(), 0);
    CheckStopKey();
    EXPECT_EQ(StopRequested.load(), 1);
    CheckStopKey();
    EXPECT_EQ(StopRequested.load(), 1);
    EXPECT_TRUE(InputEmpty());
}

TEST_F(StopKeyTest, AnEmptyPipeOrItsEndNeverMakesACheckWait) {
    const int fd = PipeStdin();
    EXPECT_TRUE(CheckReturnsAtOnce(fd, "x"));
    EXPECT_EQ(StopRequested.load(), 0);
    close(fd);
    open_.clear();
    CheckStopKey();  // end of input
    EXPECT_EQ(StopRequested.load(), 0);
}

// A terminal still (or again) in line mode hands out nothing before ENTER:
// a check must not sit in the read while it holds the stress lock.
TEST_F(StopKeyTest, ALineModeTerminalNeverMakesACheckWait) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    open_.push_back(master);
    dup2(slave, STDIN_FILENO);
    close(slave);

    ASSERT_EQ(write(master, "S", 1), 1);
    EXPECT_TRUE(CheckReturnsAtOnce(master, "\n"));
    EXPECT_EQ(StopRequested.load(), 0) << "the key of an unfinished line is not readable yet";
    ASSERT_EQ(write(master, "\n", 1), 1);
    // The terminal hands the finished line on by itself, soon but not at
    // once: check until it has (a minute at most, on a very busy host).
    for (int i = 0; i < 6000 && StopRequested.load() == 0; ++i) {
        CheckStopKey();
        usleep(10 * 1000);
    }
    EXPECT_EQ(StopRequested.load(), 1);
}

}  // namespace
