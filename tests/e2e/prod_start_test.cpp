// Start-up: no device node, no boards.
#include <gtest/gtest.h>

#include "prod_racks.h"
#include "prod_run.h"

namespace {

// The output of every start begins with this banner after a screen clear.
const char* const kBanner = "\33[2J\33[1;1HTidewarden Production Test v2.09\n\n";

// Without the simulator there is no device node, so start-up stops at the open with status 1 and
// the help text.
TEST(ProdStartTest, WithoutTheDeviceNodeEndsWithStatusOne) {
    ProdRun run;
    ASSERT_TRUE(run.StartWithoutSimulator());
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 1);
    EXPECT_EQ(run.Out(), std::string(kBanner) +
                             "\n\n Could not open Tidewarden Zephyrin Device.\n"
                             "Perform ls -l /dev/kx9mod to verify if device is present.\n"
                             "If device not found please reboot system and try again.\n");
}

// Each entry of kNoBoardsFaults becomes the rack's top-level keys. A zero count, a negative count
// and a failed enumeration all end with status 2 and the same message.
TEST(ProdStartTest, WithoutBoardsEndsWithStatusTwo) {
    for (const char* fault : kNoBoardsFaults) {
        SCOPED_TRACE(fault);
        ProdRun run;
        run.WriteRack(E2eRack({{kQuad}}, fault));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitExit(10)) << run.Out();
        EXPECT_EQ(run.Status(), 2);
        EXPECT_EQ(run.Out(), std::string(kBanner) +
                                 "\n\n NO QUORVEX CARDS FOUND IN THE SYSTEM\n\n"
                                 "Power off the system. Install a Tidewarden Zephyrin card with\n"
                                 "appropriate cables/interfaces attached and boot the system.\n");
    }
}

}  // namespace
