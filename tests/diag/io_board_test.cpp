// InternalBoardTest: the memory test, then the internal loopback test only
// when the memory passed, and the verdict.
#include <gtest/gtest.h>

#include <string>

#include "diag_sim_fixture.h"
#include "internal_board_test.h"

namespace {

constexpr int kSixteenPorts = 0x43;

struct BoardCase {
    const char* name;
    std::string extra;       // controller keys of the rack
    bool loopbackRuns;
    const char* verdict;
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class InternalBoardTestTest : public DiagSimTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(InternalBoardTestTest, RunsTheLoopbackTestOnlyAfterAGoodMemoryTest) {
    const BoardCase& c = GetParam();
    LoadRack(DiagRack({kSixteenPorts}, "\"DB25\"", {c.extra}));
    ScriptStdin("\n");
    StartCapture();
    {
        // The loopback test gives each block 0.1 s of the simulator's clock, a
        // real deadline: on a slow clock a busy host cannot eat it up.
        SimSpeedScope slow(0.5);
        EXPECT_EQ(InternalBoardTest(&InstalledCards[0]), 100);
    }
    const std::string out = StopCapture();

    const std::string head = "\033c" + TitleBox("INTERNAL BOARD TEST") + "\n\nStarting internal board tests...\n\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(CountOf(out, "Internal loopback test"), c.loopbackRuns ? 1 : 0) << out;
    int loops = 0;
    for (const SimTraceLine& line : SimTrace()) loops += line.req == "ReqSetInternalLoopback";
    EXPECT_EQ(loops, c.loopbackRuns ? 32 : 0);
    const std::string tail = std::string("\nInternal tests ") + c.verdict +
                             "\n\nUse SHIFT + Page Up/Page Down to view results or press <ENTER> to continue: ";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_TRUE(LoggedFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, InternalBoardTestTest,
    ::testing::Values(BoardCase{"Good", "", true, "PASS"},
                      BoardCase{"BadMemory", R"("memTest": {"badOffsets": [5]})", false, "FAIL"},
                      BoardCase{"BadLoop", R"("faults": [{"req": "ReqReadData", "port": 6, "errno": "EIO"}])", true,
                                "FAIL"}),
    [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

}  // namespace
