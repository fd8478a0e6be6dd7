// RunTests with card threads that end before their port tests: board not
// found, failed resets, failed memory test. Runs under DRD as well (threaded).
#include <gtest/gtest.h>

#include <string>

#include "cycle_fixture.h"
#include "test_cycle.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

class RunTestsTest : public CycleFixture {
protected:
    std::string Run() {
        CaptureStdout();
        testing::internal::CaptureStderr();
        RunTests();
        testing::internal::GetCapturedStderr();
        return GetCapturedStdout();
    }
};

TEST_F(RunTestsTest, NotFoundAndFailedMemoryTest) {
    // Position 0 is entered as the quad but holds a 16-port board; position
    // 1's memory reads back wrong.
    Load(RackOf({{0x43}, {0x67, "standard", R"(, "memTest": {"badOffsets": [5]})"}}),
         {kRowHalQuadRj45, kRowHalQuadRj45});
    std::string out = Run();
    EXPECT_NE(out.find("\n\n *********** ERROR ***********\n"
                       " Card [7310240 Hal quad (4P) RJ45] at controller slot 2 (index = 1|result = -1) not found.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Memory test started for card 4.\n"), std::string::npos);
    EXPECT_EQ(out.find(" Memory test finished for card 4."), std::string::npos);
    EXPECT_EQ(out.find("I/O test starting"), std::string::npos);
    EXPECT_EQ(out.find("Waiting for I/O test threads"), std::string::npos);
    EXPECT_STREQ(CardResults[0].failureText, "Could not find selected card");
    EXPECT_STREQ(CardResults[1].failureText, "Card memory test failed.");
    EXPECT_EQ(ActiveCount.load(), 0);
    EXPECT_EQ(MemoryTestCount.load(), 0);
    // The cycle goes on with the interrupt test and the summary.
    EXPECT_NE(out.find(" Interrupt test started for card 2.\n"), std::string::npos);
    EXPECT_NE(out.find("\n 2 - FAILED - 7310240 Hal quad (4P) RJ45: Could not find selected card"
                       "\n 4 - FAILED - 7310240 Hal quad (4P) RJ45: Card memory test failed."),
              std::string::npos)
        << out;
    // Card threads start 200 ms apart. A thread's find comes when the thread
    // gets to run, which a busy host may put off for the first thread more
    // than for the second; the pause is kept from what the cycle did before
    // it started the first thread (its last request) to the second find.
    auto finds = Requests("ReqPciFindDevice");
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(Extra(finds[0], "deviceId"), "103");  // 0x67
    std::vector<SimTraceLine> trace = SimTrace();
    long long beforeThreads = -1;
    for (const SimTraceLine& line : trace) {
        if (line.text == finds[0].text) break;
        beforeThreads = line.timeUs;
    }
    ASSERT_GE(beforeThreads, 0) << "no request before the first card thread";
    EXPECT_GE(finds[1].timeUs - beforeThreads, 200000);
}

TEST_F(RunTestsTest, FailedResets) {
    // Global resets of a card: the EEPROM stage's, then the card thread's two.
    // Card 0 fails its second (after the memory test), card 1 its first.
    Load(RackOf({{0x67, "standard", R"(, "faults": [{"req": "ReqChannelCommand", "cmd": 33, "nth": 3, "errno": "EIO"}])"},
                 {0x67, "standard", R"(, "faults": [{"req": "ReqChannelCommand", "cmd": 33, "nth": 2, "errno": "EIO"}])"}}),
         {kRowHalQuadRj45, kRowHalQuadRj45});
    std::string out = Run();
    EXPECT_EQ(Count(out, "\33[2J\33[1;1H\n\n *********** ERROR ***********\n Global Reset Failed!\n"), 2) << out;
    EXPECT_NE(out.find(" Memory test finished for card 2.\n"), std::string::npos);
    EXPECT_EQ(out.find(" Memory test started for card 4."), std::string::npos);
    EXPECT_EQ(out.find("I/O test starting"), std::string::npos);
    for (int i = 0; i < 2; ++i) EXPECT_STREQ(CardResults[i].failureText, "Global Reset Failed!");
    EXPECT_EQ(ActiveCount.load(), 0);
    // Card 0 met the barrier and reset again; no port thread ever ran.
    for (const SimTraceLine& w : Requests("ReqWriteData")) EXPECT_EQ(Extra(w, "asked"), "2") << w.text;
}

}  // namespace
