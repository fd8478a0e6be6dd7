// ModemControlTest against the simulated plugs: the pairs each connector
// checks, the record of each input that does not follow, and failed reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem_control_test.h"
#include "ports_sim_fixture.h"

namespace {

// The records name this port as kPort + 1 = 3.
constexpr int kPort = 2;
constexpr int kCard = 5;

class ModemControlTestSuite : public PortSimTest {
protected:
    // One board whose port 2 carries `plug`, with optional keys of that port.
    void Rack(const std::string& plug, const std::string& portExtra = "", const std::string& faults = "") {
        std::string ports = "\"ports\": {\"2\": {\"plug\": " + plug;
        if (!portExtra.empty()) ports += ", " + portExtra;
        ports += "}}";
        if (!faults.empty()) ports += ", \"faults\": [" + faults + "]";
        LoadRack(OneBoardRack(0x45, "\"DB9\"", ports));
    }
    // Builds the records the test expects, in the order given, each with card 5, port 3 and test
    // "MODEM CTRL".
    std::vector<LoggedFailure> Records(const std::vector<std::string>& messages) {
        std::vector<LoggedFailure> out;
        for (const std::string& m : messages) out.push_back({kCard, kPort + 1, "MODEM CTRL", m});
        return out;
    }
};

struct PairsCase {
    const char* plug;
    int connector;
    size_t reads;  // four read-modify-writes plus one read per checked input
};

TEST_F(ModemControlTestSuite, WiredPlugPassesSilentlyAndLeavesDtrAndRtsActive) {
    // RJ45 reads 4, plus 2 levels for each of DSR and CD, plus 2 for CTS, which is 10. DB9 and
    // DB25 add RI, which is 12. RJ11 checks only the two DTR pairs, which is 8.
    const PairsCase cases[] = {
        {"\"RJ45\"", kConnectorRj45, 4 + 2 * 2 + 2 * 1},
        {"\"DB9\"", kConnectorDb9, 4 + 2 * 2 + 2 * 2},
        {"\"DB25\"", kConnectorDb25, 4 + 2 * 2 + 2 * 2},
        {"\"RJ11\"", kConnectorRj11, 4 + 2 * 2},
    };
    for (const PairsCase& c : cases) {
        SCOPED_TRACE(c.plug);
        Rack(c.plug);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ModemControlTest(DeviceFd, Card(), kPort, c.connector), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(LoggedFailures().empty());

        const auto trace = PortRequests(SimTrace(), kPort);
        const auto reads = PortRequests(trace, kPort, "ReqGetMdmsig");
        const auto writes = PortRequests(trace, kPort, "ReqSetMdmsig");
        EXPECT_EQ(reads.size(), c.reads);
        ASSERT_EQ(writes.size(), 4u);
        // DTR inactive, DTR active, RTS inactive, RTS active.
        const int outputs[] = {0x00, 0x02, 0x02, 0x06};
        // The mask keeps the two output bits, DTR at 0x02 and RTS at 0x04. The final 0x06 leaves
        // both active.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(writes[i].value & 0x06, outputs[i]) << "write " << i;
        for (size_t i = 1; i < writes.size(); ++i)
            EXPECT_GE(writes[i].timeUs - writes[i - 1].timeUs, 10000) << "10 ms after each change";
        // RJ11 checks no RTS pairs, so the last RTS change is the last request.
        if (c.connector == kConnectorRj11) {
            EXPECT_EQ(trace.back().req, "ReqSetMdmsig") << "nothing is checked after RTS";
        }
    }
}

struct StuckCase {
    const char* name;
    const char* plug;
    const char* portExtra;
    int connector;
    std::vector<std::string> messages;
};

// Messages must match exactly, including the two spaces after CD and RI. A case with no messages
// must pass. Without a plug every input reads inactive, so only the checks of the active level
// fail.
TEST_F(ModemControlTestSuite, EachInputThatDoesNotFollowIsLoggedWithTheLevel) {
    const StuckCase cases[] = {
        {"DSR held inactive", "\"DB9\"", R"("stuck": {"DSR": 0})", kConnectorDb9,
         {"DTR(active)->DSR failed"}},
        {"CD held active", "\"DB25\"", R"("stuck": {"CD": 1})", kConnectorDb25,
         {"DTR(inactive)->CD  failed"}},
        {"CTS held inactive", "\"DB9\"", R"("stuck": {"CTS": 0})", kConnectorDb9,
         {"RTS(active)->CTS failed"}},
        {"RI held active", "\"DB9\"", R"("stuck": {"RI": 1})", kConnectorDb9,
         {"RTS(inactive)->RI  failed"}},
        {"RI is not checked on RJ45", "\"RJ45\"", R"("stuck": {"RI": 1})", kConnectorRj45, {}},
        {"RJ11 CTS held inactive", "\"RJ11\"", R"("stuck": {"CTS": 0})", kConnectorRj11,
         {"DTR(active)->CTS failed"}},
        {"RJ11 CTS held active", "\"RJ11\"", R"("stuck": {"CTS": 1})", kConnectorRj11,
         {"DTR(inactive)->CTS failed"}},
        {"DSR is not checked on RJ11", "\"RJ11\"", R"("stuck": {"DSR": 1})", kConnectorRj11, {}},
        {"no plug", "\"none\"", "", kConnectorDb9,
         {"DTR(active)->DSR failed", "DTR(active)->CD  failed", "RTS(active)->CTS failed",
          "RTS(active)->RI  failed"}},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rack(c.plug, c.portExtra);
        const int r = ModemControlTest(DeviceFd, Card(), kPort, c.connector);
        EXPECT_EQ(r, c.messages.empty() ? 0 : -1);
        EXPECT_EQ(LoggedFailures(), Records(c.messages));
    }
}

TEST_F(ModemControlTestSuite, FailedSignalReadsCountAsFailedChecksAndDriveNothing) {
    // The fault has no "nth", so every signal read fails. All eight checks are logged, and since
    // no read succeeds, no read-modify-write is sent.
    Rack("\"DB9\"", "", R"({"req": "ReqGetMdmsig", "port": 2, "errno": "EIO"})");
    EXPECT_EQ(ModemControlTest(DeviceFd, Card(), kPort, kConnectorDb9), -1);
    EXPECT_EQ(LoggedFailures(),
              Records({"DTR(inactive)->DSR failed", "DTR(inactive)->CD  failed", "DTR(active)->DSR failed",
                       "DTR(active)->CD  failed", "RTS(inactive)->CTS failed", "RTS(inactive)->RI  failed",
                       "RTS(active)->CTS failed", "RTS(active)->RI  failed"}));
    EXPECT_TRUE(PortRequests(SimTrace(), kPort, "ReqSetMdmsig").empty());
}

}  // namespace
