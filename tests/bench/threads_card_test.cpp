// Card threads against simulated boards: the checks before a card is tested,
// the configuration lines, SHOW EEPROM, and the card's IO and ASIC tests with
// their port threads and loopback switching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem_outputs.h"
#include "threads_fixture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* kHalQuadName = "7310240 Halcyon 4J RJ45";  // 0x67, 4 ports, row 14
// This is extra JSON that RackOf appends to a board's entry to set the EEPROM contents the
// simulator serves.
constexpr const char* kEepromHex = R"(, "eeprom": {"hex": "00017c6700000b0000ff0a0b0c0d0e0f"})";
// These are the same sixteen bytes as ShowEeprom prints them: two upper-case hex digits and a
// space for each byte, then one newline after the row.
constexpr const char* kEepromDump = "00 01 7C 67 00 00 0B 00 00 FF 0A 0B 0C 0D 0E 0F \n";

// Load, RackOf, SimTrace, Requests and DeviceFd come from BenchSimTest, which runs each test
// against a simulated rack.
class CardThreadTest : public BenchSimTest {
protected:
    // Runs the card thread of `card` for `test` on a thread of its own and
    // returns what it printed.
    std::string RunCard(int card, int test, const CardType* type = nullptr) {
        // A negative card is clamped to 0 only when choosing the type and the Controllers entry;
        // the card number itself reaches the thread unchanged, so out-of-range cards can be
        // tested. Passing a type overrides the configured one.
        BenchThreadArg arg{DeviceFd, card, 0, type ? type : CardStatsTable[card < 0 ? 0 : card].currentCardType,
                           &Controllers[card < 0 ? 0 : card], test, nullptr};
        // The capture starts before the thread is created and ends after the join, so it holds
        // everything the thread printed.
        CaptureStdout();
        pthread_t thread;
        EXPECT_EQ(pthread_create(&thread, nullptr, CardTestThread, &arg), 0);
        pthread_join(thread, nullptr);
        return GetCapturedStdout();
    }

    // StepsOf gives one port's trace lines as step names, in trace order, such as "loop=1" or
    // "mode".
    static std::vector<std::string> StepsOf(int ctl, int port) {
        std::vector<std::string> steps;
        for (const SimTraceLine& l : PortTrace(SimTrace(), ctl, port)) steps.push_back(StepName(l));
        return steps;
    }
};

TEST_F(CardThreadTest, ShowEepromPrintsSixteenBytes) {
    Load(RackOf({{0x67, kEepromHex}}));
    // The expected output is the start line, a blank line, the "EEPROM of [name]" heading, then
    // the dump.
    EXPECT_EQ(RunCard(0, TestShowEeprom), "Starting functional test 2:SHOW EEPROM for " + std::string(kHalQuadName) +
                                              "\n\nEEPROM of [" + kHalQuadName + "]\n" + kEepromDump);
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    // Found at its index with its type's device id, reset, set up, then read.
    const std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].req, "ReqPciFindDevice");
    // The trace logs the device id in decimal: 0x67 is 103.
    EXPECT_EQ(Extra(trace[0], "deviceId"), "103");
    EXPECT_EQ(trace[1].req, "ReqChannelCommand");
    // Command 33 is the reset, sent right after the find.
    EXPECT_EQ(trace[1].cmd, 33);
    const std::vector<SimTraceLine> eeprom = Requests("ReqEeprom");
    ASSERT_EQ(eeprom.size(), 1u);
    // A single EEPROM request with op 1 asks for 16 bytes, matching the sixteen bytes printed.
    EXPECT_EQ(Extra(eeprom[0], "op"), "1");
    EXPECT_EQ(Extra(eeprom[0], "asked"), "16");
    EXPECT_GT(Requests("ReqSetBaudDivisor").size(), 0u);  // InitAsic ran
    // The last baud divisor is set before the EEPROM read, so set-up is finished before the dump.
    EXPECT_LT(Requests("ReqSetBaudDivisor").back().timeUs, eeprom[0].timeUs);
}

TEST_F(CardThreadTest, DebugModeShowsTheConfiguration) {
    struct Case {
        int devId;
        std::string lines;
    };
    // The controller block prints twice, before and after the reset, and the two cases differ only
    // in device id and the ASIC flag. 0x41 is the table's 32-port type with a second ASIC.
    const std::string twoAsics =
        "Slot                                      = 10\n"
        "Device ID                         = h41\n"
        "Has 2 ASICS                               = 1\n";
    const std::string oneAsic =
        "Slot                                      = 10\n"
        "Device ID                         = h67\n"
        "Has 2 ASICS                               = 0\n";
    const Case cases[] = {
        {0x41, "\n*** RESET CONTROLLER 0 CONFIGURATION ***\n" + twoAsics + "\n*** CONTROLLER 0 CONFIGURATION ***\n" +
                   twoAsics +
                   "\n*** CARD 0 CONFIGURATION ***\n"
                   "Number of ports           = 32\n"
                   "Device ID                         = h41\n"
                   "Number of ASICS                   = 2\n"
                   "Name                                      = 7310107 Zephyrin 32 Ext Intf\n"
                   "Starting functional test 2:SHOW EEPROM for 7310107 Zephyrin 32 Ext Intf\n"},
        {0x67, "\n*** RESET CONTROLLER 0 CONFIGURATION ***\n" + oneAsic + "\n*** CONTROLLER 0 CONFIGURATION ***\n" +
                   oneAsic +
                   "\n*** CARD 0 CONFIGURATION ***\n"
                   "Number of ports           = 4\n"
                   "Device ID                         = h67\n"
                   "Number of ASICS                   = 1\n"
                   "Name                                      = 7310240 Halcyon 4J RJ45\n"
                   "Starting functional test 2:SHOW EEPROM for 7310240 Halcyon 4J RJ45\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devId);
        // Each case reloads the rack. The failed EEPROM read makes the output end at the start
        // line.
        Load(RackOf({{c.devId, R"(, "faults": [{"req": "ReqEeprom", "op": "read", "errno": "EIO"}])"}}));
        DebugMode = 1;
        EXPECT_EQ(RunCard(0, TestShowEeprom), c.lines);  // the failed read prints nothing
        EXPECT_STREQ(CardStatsTable[0].failureText, "EEPROM Dump Failed");
    }
}

TEST_F(CardThreadTest, FailedEepromReadPrintsNothingAndMarksTheCard) {
    // Only the second board's read fails, so only card 1 is marked.
    Load(RackOf({{0x67}, {0x67, R"(, "faults": [{"req": "ReqEeprom", "op": "read", "errno": "EIO"}])"}}));
    EXPECT_EQ(RunCard(1, TestShowEeprom), "Starting functional test 2:SHOW EEPROM for " + std::string(kHalQuadName) + "\n");
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    EXPECT_STREQ(CardStatsTable[1].failureText, "EEPROM Dump Failed");
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

// The driver does not confirm the card's type at its index (the type was
// changed after configuration): the card is marked and nothing is tested.
TEST_F(CardThreadTest, CardNotFoundOnTheBus) {
    Load(RackOf({{0x67}, {0x67}}));
    // The type 0x45 is handed over while both boards in the rack are 0x67.
    const CardType* octa = &CardTypeTable[FindCardTypeById(0x45)];
    EXPECT_EQ(RunCard(1, TestIo, octa),
              "\n\n*********** ERROR ***********\n"
              "Card [7310100 Zephyrin Octa] at controller index 2 not found on PCI Bus at card index 1.\n");
    EXPECT_EQ(CardStatsTable[1].failed, -1);
    EXPECT_STREQ(CardStatsTable[1].failureText, "PCI Find Device failed.");
    EXPECT_EQ(CardStatsTable[0].failed, 0);
    const std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].req, "ReqPciFindDevice");
    // The find asks for 0x45, which is 69 in decimal, and no request follows once it fails.
    EXPECT_EQ(Extra(trace[0], "deviceId"), "69");
}

// A failed reset ends the card thread; the card is marked so that the results
// do not show an untested card as passed.
TEST_F(CardThreadTest, FailedResetMarksTheCard) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        Load(RackOf({{0x67, R"(, "faults": [{"req": "ReqChannelCommand", "cmd": 33, "errno": "EIO"}])"}}));
        DebugMode = debug;
        const std::string out = RunCard(0, TestIo);
        // Outside debug mode the output begins with the clear-screen and cursor-home escape
        // sequences; in debug mode it does not. Nothing of the configuration is printed in either
        // mode.
        EXPECT_EQ(out, std::string(debug ? "" : "\33[2J\33[1;1H") +
                           "\n\n*********** ERROR ***********\n    Global Reset Failed!\n");
        EXPECT_EQ(CardStatsTable[0].failed, -1);
        EXPECT_STREQ(CardStatsTable[0].failureText, "Global Reset Failed!");
        const std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 2u);  // the find and the reset; no set-up, no port
        EXPECT_EQ(trace[1].cmd, 33);
    }
}

TEST_F(CardThreadTest, CardOutsideTheConfiguredOnesDoesNothing) {
    Load(RackOf({{0x67}, {0x67}}));
    // With two boards loaded but CardCount cut to 1, card 1 lies above the configured cards and -1
    // lies below them.
    CardCount = 1;
    for (int card : {1, -1}) {
        SCOPED_TRACE(card);
        // The trace is cleared for each case, so an empty trace proves that no request was sent.
        SimTraceClear(true);
        EXPECT_EQ(RunCard(card, TestIo), "");
        EXPECT_TRUE(SimTrace().empty());
    }
}

TEST_F(CardThreadTest, OtherTestNumbersRunNothing) {
    Load(RackOf({{0x67}}));
    // Tests 5 and 9 print only the start line. Test 9 has no name, so its colon is followed
    // directly by " for".
    EXPECT_EQ(RunCard(0, TestInterrupts), "Starting functional test 5:INTERRUPTS for " + std::string(kHalQuadName) + "\n");
    EXPECT_EQ(RunCard(0, 9), "Starting functional test 9: for " + std::string(kHalQuadName) + "\n");
    EXPECT_TRUE(Requests("ReqWriteData").empty());
    EXPECT_TRUE(Requests("ReqEeprom").empty());
}

TEST_F(CardThreadTest, DumpThreadThatCannotStart) {
    // Setting threadCreateFailAt to 1 makes the first thread creation fail, here the dump
    // thread's. ShowEeprom still returns 0 and leaves the card unmarked.
    Load(RackOf({{0x67}}, R"(, "threadCreateFailAt": 1)"));
    CaptureStdout();
    EXPECT_EQ(ShowEeprom(DeviceFd, &Controllers[0], &CardTypeTable[14]), 0);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Unable to create EEPROM dump thread for 14:" + std::string(kHalQuadName) + "\n");
    EXPECT_TRUE(Requests("ReqEeprom").empty());
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

TEST_F(CardThreadTest, IoTestWithoutACardRecordIsSkipped) {
    Load(RackOf({{0x67}}));
    // This copy of controller 0 with index 5 matches no record, so RunCardIoTest finds no
    // statistics and sends no request.
    Controller other = Controllers[0];
    other.index = 5;
    CaptureStdout();
    EXPECT_EQ(RunCardIoTest(DeviceFd, &other, &CardTypeTable[14]), 0);
    // The device is printed as the devID in hex.
    EXPECT_EQ(GetCapturedStdout(), "ERROR: IO Test Skipped - Unable to find statistics object for Device = 67!\n");
    EXPECT_TRUE(SimTrace().empty());
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

// ASIC: each port's internal loopback goes on just before its thread starts,
// and every one goes off, port by port, after all threads of the card ended.
TEST_F(CardThreadTest, AsicTestSwitchesTheLoopbacks) {
    // With no plug in the rack, data can come back only through the internal loopback.
    Load(RackOf({{0x67, R"(, "plug": "none")"}}));
    AsicLoopbackTest = 1;
    TestDuration = 3;  // at least 2 s of blocks
    DebugMode = 1;
    StopRequested = 1;  // left from an earlier test: the card's test clears it
    CaptureStdout();
    // The start time is taken before the call so that the debug pause after the record is found
    // can be measured.
    const long long startUs = NowUs();
    EXPECT_EQ(RunCardIoTest(DeviceFd, &Controllers[0], &CardTypeTable[14]), 0);
    const std::string out = GetCapturedStdout();
    std::string expected = " Found controller[0] = 67 = 67\n";
    for (int p = 0; p < 4; ++p) expected += " ENABLE LOCALLOOP ON 1:" + std::to_string(p) + "\n";
    for (int p = 0; p < 4; ++p) expected += " DISABLE LOCALLOOP ON 1:" + std::to_string(p) + "\n";
    EXPECT_EQ(out, expected);

    const std::vector<SimTraceLine> trace = SimTrace();
    long long lastPortRequest = 0;
    std::vector<long long> on(4, 0), off(4, 0);
    // For each port, on and off keep the time of its last loopback switch. Every other request
    // updates lastPortRequest, so off[p] > lastPortRequest shows that every loopback went off
    // after the last port request.
    for (const SimTraceLine& l : trace) {
        if (l.req == "ReqSetInternalLoopback") {
            (l.value ? on : off)[l.port] = l.timeUs;
        } else {
            lastPortRequest = l.timeUs;
        }
    }
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const std::vector<std::string> steps = StepsOf(0, p);
        ASSERT_GE(steps.size(), 3u);
        // Each port's first step switches its loopback on, the interface mode is set next, and the
        // last step switches it off.
        EXPECT_EQ(steps.front(), "loop=1");
        EXPECT_EQ(steps[1], "mode");
        EXPECT_EQ(steps.back(), "loop=0");
        EXPECT_GT(off[p], lastPortRequest);
        if (p > 0) {
            EXPECT_GE(on[p] - on[p - 1], 10000);  // threads 10 ms apart
            EXPECT_GT(off[p], off[p - 1]);
        }
        EXPECT_GE(CardStatsTable[0].portStats[p].read, 256u);  // the internal loop brings the data back
    }
    EXPECT_GE(on[0] - startUs, 3000000);  // the debug pause after the record was found
    EXPECT_TRUE(Requests("ReqGetMdmsig").empty());  // no DTR/RTS read-back in the ASIC test
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

TEST_F(CardThreadTest, FailingPortMarksTheCardByTest) {
    struct Case {
        int asic;
        const char* text;
    };
    const Case cases[] = {{0, "IO Transfer Test Failed"}, {1, "ASIC Loopback Test Failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fault sets the count of port 2's reads to 100 on board 1 only.
        Load(RackOf({{0x67}, {0x67, R"(, "faults": [{"req": "ReqReadData", "port": 2, "set": {"count": 100}}])"}}));
        AsicLoopbackTest = c.asic;
        TestDuration = 3;  // at least 2 s: the failing block takes well under 1 s
        EXPECT_EQ(RunCard(1, c.asic ? TestAsic : TestIo),
                  "Starting functional test " + std::to_string(c.asic) + ":" + (c.asic ? "ASIC" : "IO") + " for " +
                      kHalQuadName + "\n");
        EXPECT_EQ(CardStatsTable[1].failed, -1);
        EXPECT_STREQ(CardStatsTable[1].failureText, c.text);
        EXPECT_GE(CardStatsTable[1].portStats[2].errors, 1u);  // one a pass
        EXPECT_EQ(CardStatsTable[1].portStats[1].errors, 0u);
        EXPECT_EQ(CardStatsTable[0].failed, 0);
        // Each port record keeps its own port number.
        for (int p = 0; p < 4; ++p) EXPECT_EQ(CardStatsTable[1].portStats[p].port, p);
    }
}

TEST_F(CardThreadTest, PortThreadThatCannotStartIsLeftOut) {
    // The second thread creation, port 1's thread, fails. Ports 0, 2 and 3 still run, and the card
    // is not marked.
    Load(RackOf({{0x67}}, R"(, "threadCreateFailAt": 2)"));
    TestDuration = 1;
    EXPECT_EQ(RunCardIoTest(DeviceFd, &Controllers[0], &CardTypeTable[14]), 0);
    EXPECT_TRUE(PortTrace(SimTrace(), 0, 1).empty());
    for (int p : {0, 2, 3}) EXPECT_GE(Only(PortTrace(SimTrace(), 0, p), "ReqSetIntfMode").size(), 1u) << p;
    EXPECT_EQ(CardStatsTable[0].failed, 0);
}

TEST_F(CardThreadTest, ModemOutputReadBack) {
    // The fault makes port 1 of board 1 fail its modem-signal read. DTR is driven on port 0 and
    // RTS on port 2, both on board 0.
    Load(RackOf({{0x67}, {0x67, R"(, "faults": [{"req": "ReqGetMdmsig", "port": 1, "errno": "EIO"}])"}}));
    DriveDtr(DeviceFd, 0, 1, &Controllers[0]);
    DriveRts(DeviceFd, 2, 1, &Controllers[0]);
    // Clearing the trace here leaves only the read-back requests to be counted.
    SimTraceClear(true);
    struct Case {
        int card, port, key, result;
    };
    // 'D' or 'd' reads DTR and 'R' or 'r' reads RTS. An output that was not driven reads 0, a
    // failed read gives -1, and any other key gives 0 without sending a request.
    const Case cases[] = {
        {0, 0, 'D', 1}, {0, 0, 'd', 1}, {0, 0, 'R', 0}, {0, 0, 'r', 0}, {0, 2, 'D', 0},
        {0, 2, 'R', 1}, {0, 3, 'D', 0}, {1, 1, 'D', -1}, {1, 1, 'R', -1}, {1, 1, 'x', 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetModemOutputState(DeviceFd, &Controllers[c.card], c.port, c.key), c.result)
            << c.card << "/" << c.port << " " << static_cast<char>(c.key);
    }
    // Ten cases, minus the one with key 'x', give 9 requests.
    EXPECT_EQ(Requests("ReqGetMdmsig").size(), 9u);  // none for the other key
    // The DTR- and RTS-specific getters agree with the key-based read-back.
    EXPECT_EQ(GetDtrDriveState(DeviceFd, 0, &Controllers[0]), 1);
    EXPECT_EQ(GetRtsDriveState(DeviceFd, 2, &Controllers[0]), 1);
}

}  // namespace
