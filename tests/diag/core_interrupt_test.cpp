// The port interrupt test against the simulated boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_fixture.h"
#include "port_interrupt_test.h"

namespace {

// Every expected text and record below uses kPort + 1, so changing this changes the port named in
// them.
constexpr int kPort = 2;  // shown as port 3

// Each test builds a single-board rack and runs PortInterruptTest on card 0, port kPort.
class InterruptTest : public DiagTest {
protected:
    // One board of this type, port 2 with the given extra keys, board faults.
    void Rack(int deviceId, const std::string& portExtra = "", const std::string& faults = "") {
        // Example: portExtra "\"noInterruptEvents\": true" with no faults gives "\"ports\":
        // {\"2\": {\"noInterruptEvents\": true}}". With both given, the two parts are joined by ",
        // ". With neither, keys stays empty and DiagRack adds nothing to the controller.
        std::string keys;
        if (!portExtra.empty()) keys = "\"ports\": {\"2\": {" + portExtra + "}}";
        if (!faults.empty()) keys += std::string(keys.empty() ? "" : ", ") + "\"faults\": [" + faults + "]";
        LoadRack(DiagRack({deviceId}, "\"DB25\"", {keys}));
    }
    int RunTest(std::string* out) {
        // 99 is neither 0 nor -1, so a run whose lambda never assigned result fails both kinds of
        // check.
        int result = 99;
        *out = Run("", [&] {
            // Both tables are indexed at 0 because LoadRack places the only discovered board
            // there.
            result = PortInterruptTest(DeviceFd, &InstalledCards[0], &InstalledCardTypes[0], kPort);
        });
        return result;
    }
    std::vector<LoggedFailure> Records(const std::vector<std::string>& messages) {
        std::vector<LoggedFailure> out;
        // Expected records are card 1, port 3, test "INTERRUPT", in the order the messages are
        // given, so the comparison also checks the logging order.
        for (const std::string& m : messages) out.push_back({1, kPort + 1, "INTERRUPT", m});
        return out;
    }
};

const std::string kStart = "\nINFO: Starting interrupt test on port 3\n";
const std::string kWorks = "INFO: Port 3 interrupts are functional.\n";
const std::string kFails = "INFO: Port 3 interrupts are not functional.\n";

// The port's requests from the mode setting on, as "name[:op]" words.
std::vector<std::string> Steps(const std::vector<SimTraceLine>& trace) {
    std::vector<std::string> steps;
    // Enable and disable events are told apart by value 1. Channel commands carry their number,
    // e.g. "ReqChannelCommand:1".
    for (const SimTraceLine& line : PortRequests(trace, kPort)) {
        std::string step = line.req;
        if (line.req == "ReqInterruptEvent") step += line.value == 1 ? ":enable" : ":disable";
        if (line.req == "ReqChannelCommand") step += ":" + std::to_string(line.cmd);
        steps.push_back(step);
    }
    return steps;
}

// The full request sequence: mode, two channel commands, disable, enable, write, read, the enable
// used as the event check, and the final disable.
const std::vector<std::string> kAllSteps = {
    "ReqSetIntfMode",       "ReqChannelCommand:1",    "ReqChannelCommand:0", "ReqInterruptEvent:disable",
    "ReqInterruptEvent:enable", "ReqWriteData",       "ReqReadData",         "ReqInterruptEvent:enable",
    "ReqInterruptEvent:disable"};

TEST_F(InterruptTest, LoopedPortRaisesEventsInItsFirstMode) {
    struct Case {
        int deviceId;
        int mode;
    };
    // Each board type expects a different interface mode in the first request.
    for (const Case& c : {Case{0x45, 1}, Case{0x72, 2}}) {
        SCOPED_TRACE(c.deviceId);
        Rack(c.deviceId);
        std::string out;
        EXPECT_EQ(RunTest(&out), 0);
        EXPECT_EQ(out, kStart + kWorks);
        EXPECT_TRUE(LoggedFailures().empty());

        const auto trace = SimTrace();
        EXPECT_EQ(Steps(trace), kAllSteps);
        auto port = PortRequests(trace, kPort);
        ASSERT_EQ(port.size(), kAllSteps.size());
        EXPECT_EQ(port[0].value, c.mode);
        // 50 ms after the flushes, 100 ms between sending and reading.
        EXPECT_GE(port[3].timeUs - port[2].timeUs, 50000);
        EXPECT_GE(port[6].timeUs - port[5].timeUs, 100000);
        EXPECT_EQ(port[5].extra["count"], "2");
        EXPECT_EQ(port[5].extra["mode"], "1");
        EXPECT_EQ(port[5].extra["priority"], "0");
        EXPECT_EQ(port[6].extra["count"], "2");
        EXPECT_EQ(port[6].extra["mode"], "1");
        // The mask is compared as decimal text ("4607") because the trace holds the extra fields
        // as strings.
        EXPECT_EQ(port[4].extra["mask"], std::to_string(0x11ff));
    }
}

// messages are the expected logged records and errors are the screen lines, both in the order they
// occur.
struct FaultCase {
    const char* name;
    const char* portExtra;
    const char* faults;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
};

TEST_F(InterruptTest, EachFailedStepFailsThePortAndTheRestStillRun) {
    const FaultCase cases[] = {
        {"disable fails", "", R"({"req": "ReqInterruptEvent", "op": "disable", "nth": 1, "errno": "EIO"})",
         {"Unable to disable interrupts."},
         {"ERROR: Unable to disable interrupts of port 3.\n"}},
        {"enable fails", "", R"({"req": "ReqInterruptEvent", "op": "enable", "nth": 1, "errno": "EIO"})",
         // Events were never collected, so the check finds none either.
         {"Unable to enable interrupts.", "No Events Detected."},
         {"ERROR: Unable to enable interrupts of port 3.\n", "ERROR: Interrupt test on port 3 - No Events Detected.\n"}},
        {"send fails", "", R"({"req": "ReqWriteData", "port": 2, "errno": "EIO"})",
         {"Unable to send interrupt data.", "Unable to read interrupt data.", "No Events Detected."},
         {"ERROR: Unable to send interrupt data to port 3.\n", "ERROR: Unable to read interrupt data from port 3.\n",
          "ERROR: Interrupt test on port 3 - No Events Detected.\n"}},
        {"nothing read", "", R"({"req": "ReqReadData", "port": 2, "set": {"count": 0}})",
         {"Unable to read interrupt data."},
         {"ERROR: Unable to read interrupt data from port 3.\n"}},
        {"no events", R"("noInterruptEvents": true)", "",
         {"No Events Detected."},
         {"ERROR: Interrupt test on port 3 - No Events Detected.\n"}},
        {"check fails, events left", "",
         R"({"req": "ReqInterruptEvent", "op": "enable", "nth": 2, "errno": "EIO", "fill": true})",
         {"Event Check Failed."},
         {"ERROR: Interrupt test on port 3 - Event Check Failed.\n"}},
        {"check answers 1", "", R"({"req": "ReqInterruptEvent", "op": "enable", "nth": 2, "result": 1})",
         {"Event Check Failed."},
         {"ERROR: Interrupt test on port 3 - Event Check Failed.\n"}},
        {"last disable fails", "", R"({"req": "ReqInterruptEvent", "op": "disable", "nth": 2, "errno": "EIO"})",
         {"Unable to disable interrupts after event check."},
         {"ERROR: Unable to disable interrupts after event check of port 3.\n"}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, because otherwise records from earlier cases would
        // pile up in LoggedFailures.
        ClearFailureLog();
        Rack(0x45, c.portExtra, c.faults);
        std::string out;
        EXPECT_EQ(RunTest(&out), -1);
        std::string expected = kStart;
        for (const std::string& e : c.errors) expected += e;
        // Every fault still ends with the "not functional" line after its error lines.
        EXPECT_EQ(out, expected + kFails);
        EXPECT_EQ(LoggedFailures(), Records(c.messages));
        // Every fault case still issues all nine requests, which shows that a failed step does not
        // stop the steps after it.
        EXPECT_EQ(Steps(SimTrace()), kAllSteps);
    }
}

// Here the board is 0x72 and the mode request fails: no start line is printed and nothing after
// ReqSetIntfMode is sent.
TEST_F(InterruptTest, ModeThatCannotBeSetCancelsWithoutFurtherRequests) {
    Rack(0x72, "", R"({"req": "ReqSetIntfMode", "port": 2, "errno": "EIO"})");
    std::string out;
    EXPECT_EQ(RunTest(&out), -1);
    EXPECT_EQ(out, "\nERROR: Cancelling Interrupt Test - Unable to set RS Mode of Tidewarden Halcyon OCTA (8 PORT) SMPTE.\n");
    EXPECT_EQ(LoggedFailures(), Records({"Unable to set interface mode. Test Cancelled."}));
    EXPECT_EQ(Steps(SimTrace()), std::vector<std::string>{"ReqSetIntfMode"});
}

}  // namespace
