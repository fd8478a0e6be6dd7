// The session: card configuration by device id, the register-window mapping,
// and test cycles that each start from a clean slate.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "bench_session.h"
#include "bench_sim_fixture.h"
#include "stdio_script.h"
#include "register_window.h"

namespace {

// The rack enumerated as start-up leaves it, before the session configures it.
class SessionTest : public BenchSimTest {
protected:
    void SetUp() override {
        BenchSimTest::SetUp();
        ArmExitGuard(true);
    }
    void TearDown() override {
        ArmExitGuard(false);
        // Only window 0 is unmapped: the session is expected to place window 1 inside the same
        // mapping, one ASIC window further on. Both pointers are then nulled so the next test
        // starts unmapped.
        if (orbelPtr[0] != nullptr) munmap(const_cast<uint8_t*>(orbelPtr[0]), kMappedWindowBytes);
        orbelPtr[0] = orbelPtr[1] = nullptr;
        BenchSimTest::TearDown();
    }

    // Clears both tables before pciFind, so no controller or card entry survives from an earlier
    // test; CardCount takes the number pciFind returns.
    void Enumerate(const std::string& rack) {
        SimLoadRack(rack);
        memset(Controllers, 0, sizeof Controllers);
        memset(CardStatsTable, 0, sizeof CardStatsTable);
        CardCount = pciFind(DeviceFd, Controllers);
    }

    // Standard input is scripted before the run; the whole session's output is returned as one
    // string.
    std::string Session(const std::string& input) {
        ScriptStdin(input);
        testing::internal::CaptureStdout();
        RunBenchSession();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(SessionTest, CardsAreConfiguredByDeviceId) {
    Enumerate(RackOf({{0x41}, {0x67}, {0x43}}));
    // Choice 6 runs once; a lowercase q answers the Quit prompt.
    std::string out = Session("6\nq\n");
    struct Expected {
        int row;
        int ports;
        int second;
    };
    // Per card, the expected CardTypeTable row, port count and second-ASIC flag: 0x41 gives row 1,
    // 32 ports and a second ASIC, 0x67 row 14 with 4 ports, 0x43 row 3 with 16.
    const Expected cards[] = {{1, 32, 1}, {14, 4, 0}, {3, 16, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CardStats& card = CardStatsTable[i];
        EXPECT_EQ(Controllers[i].card, cards[i].row);
        EXPECT_EQ(Controllers[i].has_2nd_asic, cards[i].second);
        EXPECT_EQ(card.cardType, &CardTypeTable[cards[i].row]);
        EXPECT_EQ(card.currentCardType, &CardTypeTable[cards[i].row]);
        EXPECT_EQ(card.controller, &Controllers[i]);
        EXPECT_EQ(card.currentController, &Controllers[i]);
        EXPECT_EQ(card.ports, cards[i].ports);
    }
    ASSERT_NE(orbelPtr[0], nullptr);
    // The second window starts exactly kAsicWindowBytes after the first.
    EXPECT_EQ(orbelPtr[1], orbelPtr[0] + kAsicWindowBytes);
    EXPECT_NE(out.find("\n Tidewarden Bench Test v2.10\n mapped device to "), std::string::npos) << out;
    EXPECT_NE(out.find("This test can only be done on a single card\n\n 0 - passed\n 1 - passed\n 2 - passed\n\n\n"
                       " Enter 'Q' to Quit, Enter to continue: "),
              std::string::npos)
        << out;
}

// A session clears what an earlier one left: card marks, the failure log and
// the flags (a left-over reboot request would end the first cycle).
TEST_F(SessionTest, EveryCycleStartsClean) {
    Enumerate(RackOf({{0x43}, {0x43}}));
    CardStatsTable[1].failed = -1;
    strcpy(CardStatsTable[1].failureText, "left over");
    // Fills the failure log to its capacity with entries whose text contains "old", so any entry
    // left over would show in the output.
    for (int i = 0; i < kFailureLogCapacity; ++i) LogFailure("old %d", i);
    RebootNeeded = 1;
    EepromError = 1;
    StopRequested = 1;
    // Two cycles: the empty line continues after the first, and Q quits after the second; both
    // must print the full passed list.
    std::string out = Session("6\n\n6\nQ\n");
    EXPECT_EQ(CountOf(out, "\n 0 - passed\n 1 - passed\n\n\n Enter 'Q'"), 2) << out;
    EXPECT_EQ(out.find("old"), std::string::npos);
    EXPECT_EQ(out.find("left over"), std::string::npos);
    EXPECT_EQ(FailureLog.count, 0);
    EXPECT_EQ(RebootNeeded, 0);
    EXPECT_EQ(EepromError, 0);
    EXPECT_EQ(StopRequested.load(), 0);
}

}  // namespace
