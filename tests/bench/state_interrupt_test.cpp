// The INTERRUPTS test against simulated boards: the steps of every port, what
// each failure prints and marks, which failure ends the test, and the card
// numbers it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_sim_fixture.h"
#include "interrupt_test.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const std::vector<std::string> kAllSteps = {"mode=1", "flushtx", "flushrx", "disable", "enable",
                                            "write",  "read",    "enable",  "disable"};
constexpr const char* kHalQuad = "7310240 Halcyon 4J RJ45";  // 0x67, 4 ports

class BenchInterruptTest : public BenchSimTest {
protected:
    int Run(std::string* out) {
        CaptureStdout();
        const int r = RunInterruptTest();
        *out = GetCapturedStdout();
        return r;
    }

    // The test's own requests for one port of one controller, as short names,
    // leaving out the set-up that SetCard runs before them (its InitAsic ends
    // with the transmit flush of the controller's last port).
    static std::vector<std::string> PortSteps(int ctl, int port) {
        std::vector<std::string> steps;
        bool initialising = false;
        const int lastPort = Controllers[ctl].has_2nd_asic ? 31 : 15;
        for (const SimTraceLine& l : SimTrace()) {
            if (l.ctl != ctl) continue;
            if (l.req == "ReqSetCard") initialising = true;
            if (initialising) {
                if (l.req == "ReqChannelCommand" && l.cmd == 1 && l.port == lastPort) initialising = false;
                continue;
            }
            if (l.port != port) continue;
            if (l.req == "ReqSetIntfMode") steps.push_back("mode=" + std::to_string(l.value));
            else if (l.req == "ReqChannelCommand" && l.cmd == 1) steps.push_back("flushtx");
            else if (l.req == "ReqChannelCommand" && l.cmd == 0) steps.push_back("flushrx");
            else if (l.req == "ReqInterruptEvent") steps.push_back(Extra(l, "op") == "2" ? "disable" : "enable");
            else if (l.req == "ReqWriteData") steps.push_back("write");
            else if (l.req == "ReqReadData") steps.push_back("read");
            else steps.push_back(l.req);
        }
        return steps;
    }
};

TEST_F(BenchInterruptTest, GoodRackPassesEveryPortQuietly) {
    Load(RackOf({{0x67}, {0x43}}));
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    EXPECT_EQ(out, "");
    for (int p = 0; p < 4; ++p) EXPECT_EQ(PortSteps(0, p), kAllSteps) << "card 0 port " << p;
    EXPECT_TRUE(PortSteps(0, 4).empty());
    for (int p = 0; p < 16; ++p) EXPECT_EQ(PortSteps(1, p), kAllSteps) << "card 1 port " << p;
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    EXPECT_EQ(CardStatsTable[1].failed, 0);

    // "KX" as one 2-byte block in mode 1 without priority; the read asks 2 bytes in mode 1.
    auto writes = Requests("ReqWriteData", 1, 5);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Extra(writes[0], "asked"), "2");
    EXPECT_EQ(Extra(writes[0], "mode"), "1");
    EXPECT_EQ(Extra(writes[0], "priority"), "0");
    EXPECT_EQ(writes[0].raw.substr(32, 4), "4b58");
    auto reads = Requests("ReqReadData", 1, 5);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(Extra(reads[0], "asked"), "2");
    EXPECT_EQ(Extra(reads[0], "mode"), "1");
    EXPECT_EQ(Extra(reads[0], "priority"), "0");
    // Every event record: the controller's index, the port, the mask 0x11ff.
    for (const SimTraceLine& l : Requests("ReqInterruptEvent")) {
        EXPECT_EQ(Extra(l, "mask"), "4607") << l.text;
        EXPECT_EQ(l.raw.substr(0, 8), l.ctl == 0 ? "00000000" : "01000000") << l.text;
    }
}

TEST_F(BenchInterruptTest, PortsUseTheChosenInterfaceMode) {
    Load(RackOf({{0x67}}));
    InterfaceMode = 5;
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(PortSteps(0, p).front(), "mode=5");
}

// The card's position goes to SetCard; its lines name its controller's index.
// Here position 0 holds controller 1 and position 1 controller 0.
TEST_F(BenchInterruptTest, SetCardTakesThePositionWhileLinesNameTheIndex) {
    Load(RackOf({{0x67, R"(, "ports": {"2": {"noInterruptEvents": true}})"}, {0x67}}));
    CardStatsTable[0].currentController = &Controllers[1];
    CardStatsTable[1].currentController = &Controllers[0];
    std::string out;
    EXPECT_EQ(Run(&out), -1);
    EXPECT_EQ(out, " FAILED: Interrupt Test on Card 0 (Port 2) - No Events Detected.\n");
    auto setCards = Requests("ReqSetCard");
    ASSERT_EQ(setCards.size(), 2u);
    EXPECT_EQ(Extra(setCards[0], "cardIndex"), "0");
    EXPECT_EQ(setCards[0].ctl, 1);
    EXPECT_EQ(Extra(setCards[1], "cardIndex"), "1");
    EXPECT_EQ(setCards[1].ctl, 0);
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    EXPECT_STREQ(CardStatsTable[1].failureText, "Interrupt test failed.");
}

TEST_F(BenchInterruptTest, NoEventsMarksTheCard) {
    Load(RackOf({{0x67, R"(, "ports": {"1": {"noInterruptEvents": true}})"}, {0x67}}));
    std::string out;
    EXPECT_EQ(Run(&out), -1);
    EXPECT_EQ(out, " FAILED: Interrupt Test on Card 0 (Port 1) - No Events Detected.\n");
    EXPECT_EQ(CardStatsTable[0].failed, -1);
    EXPECT_STREQ(CardStatsTable[0].failureText, "Interrupt test failed.");
    EXPECT_EQ(CardStatsTable[1].failed, 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(PortSteps(0, p), kAllSteps) << p;
}

// Faults on port 0 of a single card: the lines printed, and every step of the
// port still runs; the next port is tested as usual.
TEST_F(BenchInterruptTest, PortFailures) {
    struct Case {
        const char* what;
        std::string fault;
        std::string lines;  // every failure line is about card 0, port 0
    };
    const std::string disable = " FAILED: Unable to disable interrupts on Card 0 (port 0).\n";
    const std::string enable = " FAILED: Unable to enable interrupts on Card 0 (port 0).\n";
    const std::string send = " FAILED: Interrupt Test on Card 0 (Port 0) - Unable to send data.\n";
    const std::string read = " FAILED: Interrupt Test on Card 0 (Port 0) - Unable to read data.\n";
    const std::string none = " FAILED: Interrupt Test on Card 0 (Port 0) - No Events Detected.\n";
    const std::string check = " FAILED: Interrupt Test on Card 0 (Port 0) - Check for Event Failed.\n";
    const Case cases[] = {
        {"first disable fails", R"({"req": "ReqInterruptEvent", "op": "disable", "port": 0, "nth": 1, "errno": "EIO"})",
         disable},
        {"both disables fail", R"({"req": "ReqInterruptEvent", "op": "disable", "port": 0, "errno": "EIO"})",
         disable + disable},
        {"enable fails: nothing is collected",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 1, "errno": "EIO"})", enable + none},
        {"send fails: nothing comes back", R"({"req": "ReqWriteData", "port": 0, "errno": "EIO"})",
         send + read + none},
        {"nothing read", R"({"req": "ReqReadData", "port": 0, "set": {"count": 0}})", read},
        {"read fails", R"({"req": "ReqReadData", "port": 0, "errno": "EIO"})", read},
        {"event check fails leaving events",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 2, "errno": "EIO", "fill": true})", check},
        {"event check fails leaving none",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 2, "errno": "EIO"})", none},
        {"final disable fails", R"({"req": "ReqInterruptEvent", "op": "disable", "port": 0, "nth": 2, "errno": "EIO"})",
         disable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x67, ", \"faults\": [" + c.fault + "]"}}));
        std::string out;
        EXPECT_EQ(Run(&out), -1);
        EXPECT_EQ(out, c.lines);
        EXPECT_EQ(PortSteps(0, 0), kAllSteps);
        EXPECT_EQ(PortSteps(0, 1), kAllSteps);
        EXPECT_EQ(CardStatsTable[0].failed, -1);
        EXPECT_STREQ(CardStatsTable[0].failureText, "Interrupt test failed.");
    }
}

// With this program's build a successful event request counts as success,
// whatever non-negative value the driver returns.
TEST_F(BenchInterruptTest, PositiveRequestResultPasses) {
    Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqInterruptEvent", "result": 7}])"}}));
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

TEST_F(BenchInterruptTest, FailedModeOnTheSecondCardEndsTheTest) {
    // Controller 1's first mode request comes from SetCard's set-up; the
    // second is the test's.
    Load(RackOf({{0x67, R"(, "ports": {"3": {"noInterruptEvents": true}})"},
                 {0x67, R"(, "faults": [{"req": "ReqSetIntfMode", "port": 0, "nth": 2, "errno": "EIO"}])"},
                 {0x67, R"(, "ports": {"0": {"noInterruptEvents": true}})"}}));
    std::string out;
    EXPECT_EQ(Run(&out), -1);
    EXPECT_EQ(out, " FAILED: Interrupt Test on Card 0 (Port 3) - No Events Detected.\n"
                   " ERROR: Interrupt Test - Unable to set rsMode on Controller 1 port 0 [" +
                       std::string(kHalQuad) + "]\n");
    EXPECT_EQ(CardStatsTable[0].failed, -1);
    EXPECT_EQ(CardStatsTable[1].failed, 0);
    EXPECT_EQ(CardStatsTable[2].failed, 0);
    EXPECT_EQ(PortSteps(1, 0), std::vector<std::string>{"mode=1"});
    EXPECT_TRUE(PortSteps(1, 1).empty());
    EXPECT_TRUE(Requests("ReqSetCard", 2).empty());
    EXPECT_TRUE(Requests("ReqInterruptEvent", 2).empty());
}

TEST_F(BenchInterruptTest, ThirtyTwoPortCardTestsEveryPort) {
    Load(RackOf({{0x41}}));
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    for (int p = 0; p < 32; ++p) EXPECT_EQ(PortSteps(0, p), kAllSteps) << p;
    EXPECT_EQ(Requests("ReqWriteData").size(), 32u);
}

// Every port waits 100 ms after its flushes before the events are disabled,
// and 100 ms between the send and the read, as the trace shows. On a slow
// clock, so that a busy host cannot stretch a shortened pause to its length.
TEST_F(BenchInterruptTest, PausesAfterTheFlushesAndAfterTheSend) {
    Load(RackOf({{0x67}}));
    SimSpeedScope slow(1);
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(testing::Message() << "port " << p);
        long long flushed = -1, disabled = -1, sent = -1, read = -1;
        for (const SimTraceLine& l : SimTrace()) {
            if (l.ctl != 0 || l.port != p) continue;
            if (l.req == "ReqChannelCommand" && l.cmd == 0 && disabled < 0) flushed = l.timeUs;
            if (l.req == "ReqInterruptEvent" && disabled < 0) disabled = l.timeUs;
            if (l.req == "ReqWriteData") sent = l.timeUs;
            if (l.req == "ReqReadData") read = l.timeUs;
        }
        ASSERT_TRUE(flushed >= 0 && disabled >= 0 && sent >= 0 && read >= 0);
        EXPECT_GE(disabled - flushed, 100000);
        EXPECT_GE(read - sent, 100000);
    }
}

TEST_F(BenchInterruptTest, DebugLines) {
    Load(RackOf({{0x67}, {0x67, R"(, "faults": [{"req": "ReqInterruptEvent", "op": "disable", "port": 1, "nth": 2, "errno": "EIO"}])"}}));
    DebugMode = 1;
    std::string out;
    EXPECT_EQ(Run(&out), -1);
    std::string expected;
    for (int card = 0; card < 2; ++card) {
        expected += "Controller " + std::to_string(card) + " Set\n";
        for (int p = 0; p < 4; ++p) {
            const std::string port = std::to_string(p);
            expected += "Controller " + std::to_string(card) + " Interface RSMode Set\n";
            expected += "test port " + port + " interrupts on controller " + std::to_string(card) + "\n";
            expected += "Disabled Interrupts for port " + port + "\n";
            expected += "Interrupts for port " + port + " enabled\n";
            expected += "Checking for Interrupt on port " + port + " after data receive.\n";
            if (card == 1 && p == 1) expected += " FAILED: Unable to disable interrupts on Card 1 (port 1).\n";
            expected += "Disabled Interrupts for port " + port + "\n";  // also after the failure
        }
    }
    EXPECT_EQ(out, expected);
}

}  // namespace
