// SleepMs and SetNumLock, with the system calls they make recorded: this test
// binary provides its own usleep and ioctl, which the helpers call instead of
// the C library's.
#include <gtest/gtest.h>

#include <linux/kd.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "num_lock.h"
#include "sleep_ms.h"

namespace {
// The microsecond argument of each usleep call made by the helpers, in call order.
std::vector<useconds_t> Sleeps;
// One recorded ioctl call, with its single variadic argument read as an unsigned long.
struct IoctlCall {
    int fd;
    unsigned long request;
    unsigned long arg;
};
std::vector<IoctlCall> Ioctls;
// The value every ioctl call returns; tests that change it set it back, since later tests share
// it.
int IoctlResult = 0;
}  // namespace

// Records the request and returns at once, so no test actually waits.
extern "C" int usleep(useconds_t us) {
    Sleeps.push_back(us);
    return 0;
}

// Reads exactly one variadic argument, which is enough for the one-argument requests these helpers
// make.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    unsigned long arg = va_arg(ap, unsigned long);
    va_end(ap);
    Ioctls.push_back({fd, request, arg});
    return IoctlResult;
}

namespace {

struct SleepCase {
    int ms;
    useconds_t us;
};

class SleepMsTable : public ::testing::TestWithParam<SleepCase> {};

// Exactly one usleep call must be made per SleepMs call, with no split into several shorter
// sleeps.
TEST_P(SleepMsTable, OneMicrosecondSleepOfMsTimesThousand) {
    Sleeps.clear();
    SleepMs(GetParam().ms);
    ASSERT_EQ(Sleeps.size(), 1u);
    EXPECT_EQ(Sleeps[0], GetParam().us);
}

// 3,000,000 ms is 3,000,000,000 µs, beyond INT_MAX (2,147,483,647), so the product must not be
// computed in int; -1 must give 0, not a wrapped value.
INSTANTIATE_TEST_SUITE_P(Counts, SleepMsTable,
                         ::testing::Values(SleepCase{1, 1000}, SleepCase{10, 10000},
                                           SleepCase{250, 250000}, SleepCase{5000, 5000000},
                                           SleepCase{0, 0},
                                           // past what an int product holds
                                           SleepCase{3000000, 3000000000u},
                                           // never a wrapped-around huge sleep
                                           SleepCase{-1, 0}));

TEST(SetNumLock, IssuesKeyboardFlagsRequestOnStdinWithNumLockOnly) {
    Ioctls.clear();
    IoctlResult = 0;
    EXPECT_EQ(SetNumLock(), 0);
    ASSERT_EQ(Ioctls.size(), 1u);
    EXPECT_EQ(Ioctls[0].fd, 0);
    EXPECT_EQ(Ioctls[0].request, 0x4B65ul);
    EXPECT_EQ(Ioctls[0].arg, 2ul);
}

// A failing request is passed back to the caller as -1, and nothing is printed to either stream.
TEST(SetNumLock, ReturnsTheRequestResultAndPrintsNothing) {
    Ioctls.clear();
    IoctlResult = -1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetNumLock(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Ioctls.size(), 1u);
    IoctlResult = 0;
}

}  // namespace
