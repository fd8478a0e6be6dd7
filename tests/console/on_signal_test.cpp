/*
 * Checks that OnSignal, used as a SIGINT handler or called directly, ends the process with status
 * 0 by way of the exit handlers. Each test runs in a child process through EXPECT_EXIT. The child
 * registers MarkExitPath with atexit, and its stderr marker must appear. If control comes back to
 * the test body, the trailing _exit(3) gives a status that fails ExitedWithCode(0).
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "signal_exit.h"

namespace {

// Its stderr line is matched by EXPECT_EXIT, so it proves the exit ran the atexit handlers; a bare
// _exit would skip it.
void MarkExitPath() { fprintf(stderr, "exit handlers ran\n"); }

TEST(OnSignal, InterruptEndsWithStatusZeroThroughTheExitHandlers) {
    EXPECT_EXIT(
        {
            atexit(MarkExitPath);
            signal(SIGINT, OnSignal);
            raise(SIGINT);
            fprintf(stderr, "still running\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

// pthread_self is evaluated inside the lambda, so the signal goes to the worker thread, yet the
// whole process must still end with status 0.
TEST(OnSignal, InterruptOnAnotherThreadEndsTheWholeProgramWithStatusZero) {
    EXPECT_EXIT(
        {
            atexit(MarkExitPath);
            signal(SIGINT, OnSignal);
            std::thread worker([] { pthread_kill(pthread_self(), SIGINT); });
            worker.join();
            fprintf(stderr, "still running\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

// Called directly with SIGTERM rather than SIGINT: the expected outcome is the same, so the
// argument has no effect on it.
TEST(OnSignal, IgnoresTheSignalNumber) {
    EXPECT_EXIT(
        {
            atexit(MarkExitPath);
            OnSignal(SIGTERM);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

}  // namespace
