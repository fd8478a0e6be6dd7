// The modem control test against the simulated loopback plugs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_fixture.h"
#include "modem_control_test.h"

namespace {

// Expected messages and records name this port as 3.
constexpr int kPort = 2;  // shown as port 3

// Each test builds one board with device ID 0x45 and runs ModemControlTest on its port kPort with
// the connector it chooses.
class ModemTest : public DiagTest {
protected:
    // One Octa board (index 0) whose port 2 has `plug` and the given extra port keys.
    void Rack(const std::string& plug, const std::string& portExtra = "", const std::string& faults = "") {
        // Example: Rack("\"DB9\"", "\"stuck\": {\"DSR\": 0}") gives "\"ports\": {\"2\": {\"plug\":
        // \"DB9\", \"stuck\": {\"DSR\": 0}}}". Faults are added as a second key of the same
        // controller.
        std::string keys = "\"ports\": {\"2\": {\"plug\": " + plug + (portExtra.empty() ? "" : ", " + portExtra) + "}}";
        if (!faults.empty()) keys += ", \"faults\": [" + faults + "]";
        LoadRack(DiagRack({0x45}, "\"DB9\"", {keys}));
    }
    int RunTest(int connector, std::string* out) {
        // 99 cannot be mistaken for the 0 or -1 results the checks expect.
        int result = 99;
        *out = Run("", [&] { result = ModemControlTest(DeviceFd, &InstalledCards[0], kPort, connector); });
        return result;
    }
};

// Level labels are padded to eight characters ("active  "), and the same padding shows up in
// logged messages such as "DSR drive active   failed.".
std::string Line(const char* check, const char* label, const std::string& outcome) {
    return std::string("\nModem Control: Test ") + check + "(" + label + ") -> " + outcome;
}

TEST_F(ModemTest, EachConnectorChecksItsPairsAndLeavesDtrAndRtsActive) {
    struct Case {
        const char* plug;
        int connector;
        std::string screen;
    };
    const std::string dsrCd = Line("DTR", "inactive", "DSR... OK") + Line("DTR", "inactive", "DCD... OK") +
                              Line("DTR", "active  ", "DSR... OK") + Line("DTR", "active  ", "DCD... OK");
    const std::string cts = Line("RTS", "inactive", "CTS... OK");
    const std::string ctsRi = Line("RTS", "inactive", "CTS... OK") + Line("RTS", "inactive", "RI ... OK") +
                              Line("RTS", "active  ", "CTS... OK") + Line("RTS", "active  ", "RI ... OK");
    // The connector decides which pairs are checked. RJ45 checks CTS from RTS but not RI, and RJ11
    // checks CTS and DCD from DTR instead of DSR.
    const Case cases[] = {
        {"\"DB9\"", kConnectorDb9, dsrCd + ctsRi + "\n"},
        {"\"DB25\"", kConnectorDb25, dsrCd + ctsRi + "\n"},
        {"\"RJ45\"", kConnectorRj45, dsrCd + cts + Line("RTS", "active  ", "CTS... OK") + "\n"},
        {"\"RJ11\"", kConnectorRj11,
         Line("DTR", "inactive", "CTS... OK") + Line("DTR", "inactive", "DCD... OK") +
             Line("DTR", "active  ", "CTS... OK") + Line("DTR", "active  ", "DCD... OK") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plug);
        ClearFailureLog();
        Rack(c.plug);
        std::string out;
        EXPECT_EQ(RunTest(c.connector, &out), 0);
        EXPECT_EQ(out, c.screen);
        EXPECT_TRUE(LoggedFailures().empty());

        const auto trace = PortRequests(SimTrace(), kPort);
        const auto writes = PortRequests(trace, kPort, "ReqSetMdmsig");
        ASSERT_EQ(writes.size(), 4u);
        const int outputs[] = {0x00, 0x02, 0x02, 0x06};  // DTR off, on; RTS off, on
        // Masking with 0x06 keeps only the two driven bits, so other bits carried through the
        // read-modify-write do not matter. The last write, 0x06, leaves DTR and RTS both active.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(writes[i].value & 0x06, outputs[i]) << "write " << i;
        // Every check reads only after its change has settled for 50 ms.
        const SimTraceLine* lastWrite = nullptr;
        // lastWrite is still null for reads that come before the first write, so those reads are
        // not held to the 50 ms settle time.
        for (const SimTraceLine& line : trace) {
            if (line.req == "ReqSetMdmsig") lastWrite = &line;
            if (line.req == "ReqGetMdmsig" && lastWrite != nullptr) {
                EXPECT_GE(line.timeUs - lastWrite->timeUs, 50000) << line.text;
            }
        }
        // RJ11: RTS is still driven both ways, with its pauses, and nothing read after it.
        if (c.connector == kConnectorRj11) {
            // RJ11 has no RTS pair, so its last two writes are not followed by any read.
            EXPECT_EQ(trace.back().req, "ReqSetMdmsig");
        }
    }
}

TEST_F(ModemTest, AStuckInputFailsItsLevelWithOneRecordAndOneErrorText) {
    // With DSR stuck at 0, only the active-level DSR check fails: one ERROR in the output and one
    // record, while DCD still passes.
    Rack("\"DB9\"", R"("stuck": {"DSR": 0})");
    std::string out;
    EXPECT_EQ(RunTest(kConnectorDb9, &out), -1);
    EXPECT_NE(out.find(Line("DTR", "inactive", "DSR... OK")), std::string::npos) << out;
    EXPECT_NE(out.find(Line("DTR", "active  ", "DSR... ERROR: Port 3 DSR active  ") +
                       Line("DTR", "active  ", "DCD... OK")),
              std::string::npos)
        << out;
    EXPECT_EQ(CountOf(out, "ERROR"), 1) << out;
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{1, 3, "MODEM CTRL", "DSR drive active   failed."}}));
}

TEST_F(ModemTest, EveryFailingCheckIsLoggedAndTheRestStillRun) {
    // "none" gives no loopback plug.
    Rack("\"none\"");
    std::string out;
    EXPECT_EQ(RunTest(kConnectorDb25, &out), -1);
    // Without a plug every input stays inactive: each active-level check fails.
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{1, 3, "MODEM CTRL", "DSR drive active   failed."},
                                                            {1, 3, "MODEM CTRL", "CD drive active   failed."},
                                                            {1, 3, "MODEM CTRL", "CTS drive active   failed."},
                                                            {1, 3, "MODEM CTRL", "RI drive active   failed."}}));
    // The RI failure at the active level is the last check, so its line is followed only by the
    // closing newline.
    EXPECT_NE(out.find(Line("RTS", "active  ", "RI ... ERROR: Port 3 RI active  ") + "\n"), std::string::npos)
        << out;
}

TEST_F(ModemTest, AFailingReadFailsTheCheckAtBothLevels) {
    // Reads of port 2 during the test: DTR's read-modify-write, DSR, CD, then again.
    Rack("\"DB9\"", "", R"({"req": "ReqGetMdmsig", "port": 2, "from": 1, "errno": "EIO"})");
    std::string out;
    // The connector is RJ45 while the plug is DB9, so only DSR, CD and CTS are checked. Each one
    // fails at both levels, which gives six records in order: DTR inactive, DTR active, then CTS.
    EXPECT_EQ(RunTest(kConnectorRj45, &out), -1);
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{1, 3, "MODEM CTRL", "DSR drive inactive failed."},
                                                            {1, 3, "MODEM CTRL", "CD drive inactive failed."},
                                                            {1, 3, "MODEM CTRL", "DSR drive active   failed."},
                                                            {1, 3, "MODEM CTRL", "CD drive active   failed."},
                                                            {1, 3, "MODEM CTRL", "CTS drive inactive failed."},
                                                            {1, 3, "MODEM CTRL", "CTS drive active   failed."}}));
    EXPECT_NE(out.find(Line("DTR", "inactive", "DSR... ERROR: Port 3 DSR inactive")), std::string::npos) << out;
}

TEST(ModemPairs, ConnectorTable) {
    struct Case {
        int connector;
        ModemSignalPairs pairs;  // dtr->dsr, dtr->cts, dtr->cd, rts->cts, rts->ri
    };
    // kConnectorAsk and the unknown value 7 both expect the same pairs as RJ45.
    for (const Case& c : {Case{kConnectorRj45, {true, false, true, true, false}},
                          Case{kConnectorDb9, {true, false, true, true, true}},
                          Case{kConnectorDb25, {true, false, true, true, true}},
                          Case{kConnectorRj11, {false, true, true, false, false}},
                          Case{kConnectorAsk, {true, false, true, true, false}},
                          Case{7, {true, false, true, true, false}}}) {
        const ModemSignalPairs p = ModemSignalPairsFor(c.connector);
        // Each field is checked on its own, with the connector streamed, so a failure names the
        // case.
        EXPECT_EQ(p.dtrToDsr, c.pairs.dtrToDsr) << c.connector;
        EXPECT_EQ(p.dtrToCts, c.pairs.dtrToCts) << c.connector;
        EXPECT_EQ(p.dtrToCd, c.pairs.dtrToCd) << c.connector;
        EXPECT_EQ(p.rtsToCts, c.pairs.rtsToCts) << c.connector;
        EXPECT_EQ(p.rtsToRi, c.pairs.rtsToRi) << c.connector;
    }
}

}  // namespace
