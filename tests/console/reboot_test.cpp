// RebootSystem runs only under the board simulator's launcher, which answers
// the "reboot" command itself; the host's reboot must never run.
#include <gtest/gtest.h>

#include "reboot.h"
#include "sim_control.h"

namespace {

TEST(RebootSystem, RunsRebootAndReturnsTheShellStatus) {
    if (!SimAvailable()) {
        FAIL() << "not under the simulator: refusing to run the host's reboot";
    }
    int before = SimRebootCount();
    EXPECT_EQ(RebootSystem(), 0);
    EXPECT_EQ(SimRebootCount(), before + 1);
    EXPECT_EQ(RebootSystem(), 0);
    EXPECT_EQ(SimRebootCount(), before + 2);
}

}  // namespace
