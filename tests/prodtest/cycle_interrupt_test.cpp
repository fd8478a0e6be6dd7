// The interrupt test against simulated boards: per-port steps, which failures
// stop what, the records they log and the card's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "interrupt_test.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Runs the per-card interrupt test on controller 0 with a given type; the result is 0 for a pass
// and -1 for any failure.
class InterruptTestCardTest : public CycleFixture {
protected:
    int RunCard(const CardType* type, std::string* out = nullptr) {
        CaptureStdout();
        int r = InterruptTestCard(DeviceFd, &Controllers[0], type);
        std::string text = GetCapturedStdout();
        if (out) *out = text;
        return r;
    }

    // The requests for one port, as short names: "mode=1", "flushtx", "flushrx",
    // "disable", "enable", "write", "read".
    static std::vector<std::string> PortSteps(int port) {
        // Keeps only trace lines for this port, in trace order, and drops request kinds not
        // listed. An interrupt request counts as "disable" when its op is "2" and as "enable" for
        // any other op.
        std::vector<std::string> steps;
        for (const SimTraceLine& l : SimTrace()) {
            if (l.port != port) continue;
            if (l.req == "ReqSetIntfMode") steps.push_back("mode=" + std::to_string(l.value));
            else if (l.req == "ReqChannelCommand" && l.cmd == 1) steps.push_back("flushtx");
            else if (l.req == "ReqChannelCommand" && l.cmd == 0) steps.push_back("flushrx");
            else if (l.req == "ReqInterruptEvent")
                steps.push_back(Extra(l, "op") == "2" ? "disable" : "enable");
            else if (l.req == "ReqWriteData") steps.push_back("write");
            else if (l.req == "ReqReadData") steps.push_back("read");
        }
        return steps;
    }
};

TEST_F(InterruptTestCardTest, GoodCardPassesEveryPortInRs232) {
    // One board at physical slot 1, which makes it card 2 in logged records.
    Load(RackOf({{0x67}}), {kRowHalQuadRj45});
    EXPECT_EQ(RunCard(&CardTypeTable[kRowHalQuadRj45]), 0);
    EXPECT_TRUE(Logged().empty());
    // The expected order on a good port: set mode, flush both ways, disable, enable, send, read,
    // enable again for the event check, then a final disable.
    const std::vector<std::string> steps = {"mode=1", "flushtx", "flushrx", "disable", "enable",
                                            "write",  "read",    "enable",  "disable"};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(PortSteps(p), steps) << "port " << p;
    // The quad card has only ports 0 to 3, so port 4 sees no requests.
    EXPECT_TRUE(PortSteps(4).empty());
    // "KX" sent as one 2-byte block in mode 1; the read asks for 2 bytes in mode 1.
    auto writes = Requests("ReqWriteData");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(Extra(writes[0], "asked"), "2");
    EXPECT_EQ(Extra(writes[0], "mode"), "1");
    EXPECT_EQ(Extra(writes[0], "priority"), "0");
    // The data field starts at hex offset 32 of the raw record, and 4b58 is the ASCII bytes of
    // "KX".
    EXPECT_EQ(writes[0].raw.substr(32, 4), "4b58");
    auto reads = Requests("ReqReadData");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(Extra(reads[0], "asked"), "2");
    EXPECT_EQ(Extra(reads[0], "mode"), "1");
    // Every interrupt record: the controller's index, the port, mask 0x11ff.
    for (const SimTraceLine& l : Requests("ReqInterruptEvent")) {
        // 4607 is 0x11ff written in decimal, and ctl 0 is the only controller.
        EXPECT_EQ(Extra(l, "mask"), "4607") << l.text;
        EXPECT_EQ(l.ctl, 0);
    }
}

TEST_F(InterruptTestCardTest, SmpteCardRunsInRs422) {
    Load(RackOf({{0x72}}), {kRowHalSmpte});
    EXPECT_EQ(RunCard(&CardTypeTable[kRowHalSmpte]), 0);
    auto modes = Requests("ReqSetIntfMode");
    // Eight ports, each set once, all to mode 2 because this type supports RS422 only.
    ASSERT_EQ(modes.size(), 8u);
    for (const SimTraceLine& l : modes) EXPECT_EQ(l.value, 2);
}

TEST_F(InterruptTestCardTest, ModeFollowsTheModeBits) {
    struct Case {
        int modes;
        int expected;
    };
    // Any set bit 1 gives mode 1 (7 gives 1). Otherwise bit 2 gives 2 (6 gives 2). Bit 4 alone
    // gives 5, and 0 or a bit outside these, such as 8, gives -1.
    const Case cases[] = {{7, 1}, {1, 1}, {6, 2}, {2, 2}, {4, 5}, {0, -1}, {8, -1}};
    for (const Case& c : cases) EXPECT_EQ(InterruptTestMode(c.modes), c.expected) << c.modes;
}

// Faults on port 0 (logged as port 1) and what each leaves: the records, and
// the steps port 0 still went through. The other ports pass.
TEST_F(InterruptTestCardTest, PortFailures) {
    struct Case {
        const char* what;
        std::string fault;
        std::vector<std::string> records;
        std::vector<std::string> steps;
    };
    const std::vector<std::string> all = {"mode=1", "flushtx", "flushrx", "disable", "enable",
                                          "write",  "read",    "enable",  "disable"};
    // "nth" picks which occurrence of the request fails, so enable nth 2 is the event check after
    // the read. "fill" leaves events pending, which turns the report into a failed check rather
    // than no events.
    const Case cases[] = {
        {"disable fails: nothing more for the port",
         R"({"req": "ReqInterruptEvent", "op": "disable", "port": 0, "nth": 1, "errno": "EIO"})",
         {"2/1/INTERRUPT/Unable to disable interrupts."},
         {"mode=1", "flushtx", "flushrx", "disable"}},
        {"enable fails",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 1, "errno": "EIO"})",
         {"2/1/INTERRUPT/Unable to enable interrupts."},
         {"mode=1", "flushtx", "flushrx", "disable", "enable"}},
        {"send fails: the port goes on",
         R"({"req": "ReqWriteData", "port": 0, "errno": "EIO"})",
         {"2/1/INTERRUPT/Unable to send interrupt data.", "2/1/INTERRUPT/Unable to read interrupt data.",
          "2/1/INTERRUPT/No Events Detected."},
         all},
        {"nothing read back",
         R"({"req": "ReqReadData", "port": 0, "set": {"count": 0}})",
         {"2/1/INTERRUPT/Unable to read interrupt data."},
         all},
        {"event check fails after leaving events",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 2, "errno": "EIO", "fill": true})",
         {"2/1/INTERRUPT/Event Check Failed."},
         all},
        {"event check fails leaving none",
         R"({"req": "ReqInterruptEvent", "op": "enable", "port": 0, "nth": 2, "errno": "EIO"})",
         {"2/1/INTERRUPT/No Events Detected."},
         all},
        {"final disable fails",
         R"({"req": "ReqInterruptEvent", "op": "disable", "port": 0, "nth": 2, "errno": "EIO"})",
         {"2/1/INTERRUPT/Unable to disable interrupts after event check."},
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reloads a fresh rack, which clears the failure log and trace, so the records
        // compared belong only to this case's fault.
        Load(RackOf({{0x67, "standard", ", \"faults\": [" + c.fault + "]"}}), {kRowHalQuadRj45});
        EXPECT_EQ(RunCard(&CardTypeTable[kRowHalQuadRj45]), -1);
        EXPECT_EQ(Logged(), c.records);
        EXPECT_EQ(PortSteps(0), c.steps);
        // A failure on port 0 never stops the later ports, unlike a failed mode setting, which
        // ends the whole card.
        EXPECT_EQ(PortSteps(1), all);  // the next port is still tested
        EXPECT_EQ(PortSteps(3), all);
    }
}

TEST_F(InterruptTestCardTest, NoEventsOnAnyPort) {
    // Without events every port fails the same way, logged as ports 1 to 4.
    Load(RackOf({{0x67, "standard", R"(, "noInterruptEvents": true)"}}), {kRowHalQuadRj45});
    EXPECT_EQ(RunCard(&CardTypeTable[kRowHalQuadRj45]), -1);
    std::vector<std::string> expected;
    for (int p = 1; p <= 4; ++p) expected.push_back("2/" + std::to_string(p) + "/INTERRUPT/No Events Detected.");
    EXPECT_EQ(Logged(), expected);
}

TEST_F(InterruptTestCardTest, FailedModeSettingEndsTheCard) {
    // Port 3's mode setting fails, so it is logged as port 4. No request then goes to ports 4 to
    // 15, and the card stops there.
    Load(RackOf({{0x43, "standard", R"(, "faults": [{"req": "ReqSetIntfMode", "port": 3, "errno": "EIO"}])"}}),
         {kRowZep16});
    EXPECT_EQ(RunCard(&CardTypeTable[kRowZep16]), -1);
    EXPECT_EQ(Logged(), std::vector<std::string>{"2/4/INTERRUPT/Unable to set interface mode. Test Cancelled."});
    EXPECT_EQ(PortSteps(3), std::vector<std::string>{"mode=1"});
    for (int p = 4; p < 16; ++p) EXPECT_TRUE(PortSteps(p).empty()) << p;
}

TEST_F(InterruptTestCardTest, TypeWithoutModesIsCancelled) {
    Load(RackOf({{0x43}}), {kRowZep16});
    // A local copy with no mode bits, so the shared type table stays untouched. InterruptTestMode
    // gives -1 and the test is cancelled before any mode request, logged against port 1.
    CardType noModes = CardTypeTable[kRowZep16];
    noModes.modes = 0;
    std::string out;
    EXPECT_EQ(RunCard(&noModes, &out), -1);
    EXPECT_EQ(out, " ERROR: Unable to determine RSMODE for interrupt test.\n");
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"2/1/INTERRUPT/Unable to determine correct interface mode. Test Cancelled."});
    EXPECT_TRUE(Requests("ReqSetIntfMode").empty());
}

TEST_F(InterruptTestCardTest, DebugLinesNumberPortsFromZero) {
    // The fault hits port 1's second disable. Debug text names that port 1, while the logged
    // record below names it port 2.
    Load(RackOf({{0x67, "standard",
                  R"(, "faults": [{"req": "ReqInterruptEvent", "op": "disable", "port": 1, "nth": 2, "errno": "EIO"}])"}}),
         {kRowHalQuadRj45});
    DebugMode = 1;
    std::string out;
    RunCard(&CardTypeTable[kRowHalQuadRj45], &out);
    std::string port1 =
        "Disabled Interrupts for port 1\n"
        "Interrupts for port 1 enabled\n"
        "Checking for Interrupt on port 1 after data receive.\n"
        "Disabled Interrupts for port 1\n";  // printed also when the final disable failed
    // rfind with position 0 only matches at the start, so this checks that the mode line is
    // printed first.
    EXPECT_EQ(out.rfind(" Set interrupt test RSMODE to RS232.\n", 0), 0u) << out;
    EXPECT_NE(out.find(port1), std::string::npos) << out;
    EXPECT_EQ(Logged(), std::vector<std::string>{"2/2/INTERRUPT/Unable to disable interrupts after event check."});
}

// Runs the whole interrupt stage over every entered card, capturing what it prints.
class InterruptStageTest : public CycleFixture {
protected:
    std::string Run() {
        CaptureStdout();
        InterruptTest();
        return GetCapturedStdout();
    }
};

TEST_F(InterruptStageTest, MarksFailedCardsAndKeepsAnEarlierReason) {
    Load(RackOf({{0x67}, {0x67, "standard", R"(, "noInterruptEvents": true)"},
                 {0x67, "standard", R"(, "noInterruptEvents": true)"}}),
         {kRowHalQuadRj45, kRowHalQuadRj45, kRowHalQuadRj45});
    // The third card is already marked failed for another reason before the stage runs. Its own
    // interrupt failure must not overwrite that text.
    MarkCardFailed(&CardResults[2], "IO Transfer Test Failed", &CardTypeTable[kRowHalQuadRj45], &Controllers[2]);
    std::string out = Run();
    EXPECT_EQ(out,
              " Interrupt test started for card 2.\n"
              " Interrupt test finished for card 2.\n"
              " Interrupt test started for card 4.\n"
              " Interrupt test finished with error(s) for card 4.\n"
              " Interrupt test started for card 6.\n"
              " Interrupt test finished with error(s) for card 6.\n");
    EXPECT_EQ(CardResults[0].status, 0);
    EXPECT_EQ(CardResults[1].status, -1);
    EXPECT_STREQ(CardResults[1].failureText, "Interrupt test failed.");
    EXPECT_STREQ(CardResults[1].typeName, "7310240 Hal quad (4P) RJ45");
    EXPECT_EQ(CardResults[1].cardNumber, 4);
    EXPECT_EQ(CardResults[1].controllerIndex, 1);
    EXPECT_STREQ(CardResults[2].failureText, "IO Transfer Test Failed");

    // Per card: set card (with the index), the test, and a global reset last.
    auto setCards = Requests("ReqSetCard");
    ASSERT_EQ(setCards.size(), 3u);
    // Each set-card request carries the position as its card index, here 2 for the third card.
    EXPECT_EQ(Extra(setCards[2], "cardIndex"), "2");
    std::vector<SimTraceLine> trace = SimTrace();
    // Scans controller 0's requests: the last one must be the global reset (channel command 33),
    // so nothing for that card follows the reset.
    int lastOfCard0 = -1, resetOfCard0 = -1;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].ctl != 0) continue;
        lastOfCard0 = static_cast<int>(i);
        if (trace[i].req == "ReqChannelCommand" && trace[i].cmd == 33) resetOfCard0 = static_cast<int>(i);
    }
    EXPECT_EQ(resetOfCard0, lastOfCard0);
}

TEST_F(InterruptStageTest, FailingResetPrintsItsLinesAndChangesNoResult) {
    // Only the global reset fails, and the card's interrupt test itself passes.
    Load(RackOf({{0x67, "standard", R"(, "faults": [{"req": "ReqChannelCommand", "cmd": 33, "errno": "EIO"}])"}}),
         {kRowHalQuadRj45});
    testing::internal::CaptureStderr();
    std::string out = Run();
    std::string err = testing::internal::GetCapturedStderr();
    // \33[2J and \33[1;1H are ANSI sequences that clear the screen and move the cursor home before
    // the error banner.
    EXPECT_EQ(out,
              " Interrupt test started for card 2.\n"
              "\33[2J\33[1;1H\n\n *********** ERROR ***********\n"
              " Global Reset Failed!\n"
              " Interrupt test finished for card 2.\n");
    EXPECT_NE(err.find("Error:  Unable to perform the global reset"), std::string::npos);
    // A failed reset leaves the card's result and the failure log as they were.
    EXPECT_EQ(CardResults[0].status, 0);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(InterruptStageTest, StopsAtAnInterfaceType) {
    // The second position is entered as an interface type, so the stage ends before card 4 and
    // never prints it.
    Load(RackOf({{0x43}, {0x43}}), {kRowZep16, kRowIntf16});
    std::string out = Run();
    EXPECT_EQ(out.find("card 4"), std::string::npos) << out;
}

}  // namespace
