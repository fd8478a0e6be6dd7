// Line settings against the simulated driver: argument checks, the requests
// that reach the driver, results, messages and tidediag trace lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_sim_fixture.h"

namespace {

using Setter = int (*)(int fd, int port, int value, Controller* controller);

// This Controller is distinct from the channel file's, since each lives in its own anonymous
// namespace; SetUp renames it for every test.
Controller gBoard;

class PortSettingsTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        // Every test starts from a fault-free rack. Tests that need faults call Load again, which
        // replaces the rack and clears the trace.
        Load(RackJson(R"([{"devID": "0x61"}])"));
        NameBoard(&gBoard, 0, 1);
    }
};

// Describes one value given to a setter on port 17. accepted says whether a request reaches the
// driver, and sent is the value it carries, which for SetBaudRate is the divisor rather than the
// rate.
struct CheckCase {
    const char* name;
    Setter fn;
    const char* req;  // the request a passing value makes
    int value;
    bool accepted;
    long long sent;  // the value the request carries
};

TEST_F(PortSettingsTest, RejectedValuesSendNothingAndPassingValuesReachTheDriver) {
    // 4800 is accepted only in the tideprod build; the other builds reject it without sending a
    // request.
    const bool prod = kProgram == Program::Prod;
    // Expected bounds: data bits 5 to 8, stop bits 1 and 2, parity up to 2, flow control up to 3
    // and interface mode 0 to 7 pass. -1 still reaches the driver for stop bits, parity and flow
    // control but not for interface mode. 19200 baud is sent as divisor 47 and 115200 as 7.
    const CheckCase kCases[] = {
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 50, true, 18341},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 19200, true, 47},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 115200, true, 7},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 921600, true, 0},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 4800, prod, 191},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 0, false, 0},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", 110, false, 0},
        {"SetBaudRate", SetBaudRate, "ReqSetBaudDivisor", -9600, false, 0},
        {"SetDataBits", SetDataBits, "ReqSetDataBits", 4, false, 0},
        {"SetDataBits", SetDataBits, "ReqSetDataBits", 5, true, 5},
        {"SetDataBits", SetDataBits, "ReqSetDataBits", 8, true, 8},
        {"SetDataBits", SetDataBits, "ReqSetDataBits", 9, false, 0},
        {"SetStopBits", SetStopBits, "ReqSetStopBits", 0, false, 0},
        {"SetStopBits", SetStopBits, "ReqSetStopBits", 1, true, 1},
        {"SetStopBits", SetStopBits, "ReqSetStopBits", 2, true, 2},
        {"SetStopBits", SetStopBits, "ReqSetStopBits", 3, false, 0},
        {"SetStopBits", SetStopBits, "ReqSetStopBits", -1, true, -1},
        {"SetParity", SetParity, "ReqSetParity", 0, true, 0},
        {"SetParity", SetParity, "ReqSetParity", 2, true, 2},
        {"SetParity", SetParity, "ReqSetParity", 3, false, 0},
        {"SetParity", SetParity, "ReqSetParity", -1, true, -1},
        {"SetFlowControl", SetFlowControl, "ReqSetFlowControl", 0, true, 0},
        {"SetFlowControl", SetFlowControl, "ReqSetFlowControl", 3, true, 3},
        {"SetFlowControl", SetFlowControl, "ReqSetFlowControl", 4, false, 0},
        {"SetFlowControl", SetFlowControl, "ReqSetFlowControl", -1, true, -1},
        {"SetIntfMode", SetIntfMode, "ReqSetIntfMode", 0, true, 0},
        {"SetIntfMode", SetIntfMode, "ReqSetIntfMode", 5, true, 5},
        {"SetIntfMode", SetIntfMode, "ReqSetIntfMode", 7, true, 7},
        {"SetIntfMode", SetIntfMode, "ReqSetIntfMode", 8, false, 0},
        {"SetIntfMode", SetIntfMode, "ReqSetIntfMode", -1, false, 0},
    };
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.value) + ")");
        // All cases share the rack from SetUp, so each case clears the trace first to see only its
        // own request.
        SimTraceClear(true);
        int result = 0;
        Captured out = Capture([&] { result = c.fn(fd, 17, c.value, &gBoard); });
        std::vector<SimTraceLine> trace = SimTrace();
        if (!c.accepted) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(trace.empty());
            // Of these setters, only SetFlowControl reports a rejection on standard output, for
            // example "Invalid parameter - flow control 4 \n" with a space before the newline. The
            // others reject silently.
            std::string message = c.fn == SetFlowControl
                                      ? "Invalid parameter - flow control " + std::to_string(c.value) + " \n"
                                      : "";
            EXPECT_EQ(out.out, message);
            continue;
        }
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, c.req);
        // The request names port 17 and controller 0, the board named in SetUp.
        EXPECT_EQ(trace[0].port, 17);
        EXPECT_EQ(trace[0].ctl, 0);
        EXPECT_EQ(trace[0].value, c.sent);
        EXPECT_EQ(out.out, "");
        // SetBaudRate and SetIntfMode give 0 for a successful request; the
        // others hand back the driver's result.
        if (trace[0].result >= 0 && (c.fn == SetBaudRate || c.fn == SetIntfMode))
            EXPECT_EQ(result, 0);
        else
            EXPECT_EQ(result, trace[0].result);
    }
}

// Every port request: port, value and controller address set, the rest zero.
TEST_F(PortSettingsTest, RequestsCarryOnlyPortValueAndController) {
    // Each call is wrapped in a std::function so setters with different signatures share one
    // table. SetClockPrescale takes no port, so its request is expected to carry port 0.
    struct Case {
        std::function<int()> call;
        const char* req;
        RequestNumber nr;
        int port;
        int value;
    };
    const Case kCases[] = {
        {[&] { return SetClockPrescale(fd, 2, &gBoard); }, "ReqSetClockPrescale", ReqSetClockPrescale, 0, 2},
        {[&] { return SetBaudDivisor(fd, 31, 95, &gBoard); }, "ReqSetBaudDivisor", ReqSetBaudDivisor, 31, 95},
        {[&] { return SetDataBits(fd, 4, 6, &gBoard); }, "ReqSetDataBits", ReqSetDataBits, 4, 6},
        {[&] { return SetStopBits(fd, 5, 2, &gBoard); }, "ReqSetStopBits", ReqSetStopBits, 5, 2},
        {[&] { return SetParity(fd, 6, 1, &gBoard); }, "ReqSetParity", ReqSetParity, 6, 1},
        {[&] { return SetInternalLoopback(fd, 3, 1, &gBoard); }, "ReqSetInternalLoopback",
         ReqSetInternalLoopback, 3, 1},
        {[&] { return SetInternalLoopback(fd, 3, 0, &gBoard); }, "ReqSetInternalLoopback",
         ReqSetInternalLoopback, 3, 0},
        {[&] { return SetFlowControl(fd, 9, 2, &gBoard); }, "ReqSetFlowControl", ReqSetFlowControl, 9, 2},
        {[&] { return SetIntfMode(fd, 16, 2, &gBoard); }, "ReqSetIntfMode", ReqSetIntfMode, 16, 2},
    };
    // Read once, since gBoard is not renamed inside the loop.
    const uint32_t address = ControllerAddress(&gBoard);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.req);
        // Cleared per case so the single trace line belongs to this call.
        SimTraceClear(true);
        c.call();
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, c.req);
        // The code the driver saw must equal PortRequestCode for the request number; Extra gives
        // -999999 if the key is missing.
        EXPECT_EQ(Extra(trace[0], "code"), static_cast<long long>(PortRequestCode(c.nr)));
        std::vector<uint8_t> raw = RawBytes(trace[0]);
        ASSERT_EQ(raw.size(), sizeof(PortRequest));
        EXPECT_EQ(WordAt(raw, 0), static_cast<uint32_t>(c.port));
        EXPECT_EQ(WordAt(raw, 8), 0u);  // no sub-command
        // Setters put their value in word 12, where channel commands leave zero and put their
        // sub-command in word 8 instead.
        EXPECT_EQ(WordAt(raw, 12), static_cast<uint32_t>(c.value));
        EXPECT_EQ(WordAt(raw, 52), address);
        // The ten remaining words, at offset 4 and 16 through 48, must be zero.
        for (size_t off : {4u, 16u, 20u, 24u, 28u, 32u, 36u, 40u, 44u, 48u}) EXPECT_EQ(WordAt(raw, off), 0u) << off;
    }
}

// The driver's own result passes through the plain setters; SetBaudRate and
// SetIntfMode give 0 for it, and SetBaudRate does not look at the divisor
// request's result at all.
TEST_F(PortSettingsTest, ResultsFollowEachFunctionsConvention) {
    // onResult7 and onFailure are what the function returns when its request answers 7 and when
    // the request fails with EIO.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* req;
        int onResult7;  // result when the driver answers 7
        int onFailure;  // result when the request fails
    };
    // SetBaudRate returns 0 in both cases because it does not look at the divisor request's
    // result. SetIntfMode maps 7 to 0 but returns -1 on failure. The rest pass 7 and -1 through.
    const Case kCases[] = {
        {"SetClockPrescale", [&] { return SetClockPrescale(fd, 2, &gBoard); }, "ReqSetClockPrescale", 7, -1},
        {"SetBaudDivisor", [&] { return SetBaudDivisor(fd, 1, 47, &gBoard); }, "ReqSetBaudDivisor", 7, -1},
        {"SetBaudRate", [&] { return SetBaudRate(fd, 1, 9600, &gBoard); }, "ReqSetBaudDivisor", 0, 0},
        {"SetDataBits", [&] { return SetDataBits(fd, 1, 7, &gBoard); }, "ReqSetDataBits", 7, -1},
        {"SetStopBits", [&] { return SetStopBits(fd, 1, 2, &gBoard); }, "ReqSetStopBits", 7, -1},
        {"SetParity", [&] { return SetParity(fd, 1, 1, &gBoard); }, "ReqSetParity", 7, -1},
        {"SetFlowControl", [&] { return SetFlowControl(fd, 1, 1, &gBoard); }, "ReqSetFlowControl", 7, -1},
        {"SetInternalLoopback", [&] { return SetInternalLoopback(fd, 1, 1, &gBoard); }, "ReqSetInternalLoopback", 7, -1},
        {"SetIntfMode", [&] { return SetIntfMode(fd, 1, 5, &gBoard); }, "ReqSetIntfMode", 0, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Load(RackJson(R"([{"devID": "0x61", "faults": [{"req": ")" + std::string(c.req) +
                      R"(", "result": 7}]}])"));
        int result = 99;
        Capture([&] { result = c.call(); });
        EXPECT_EQ(result, c.onResult7);
        // The second Load replaces the rack and clears the trace, so the count below sees only the
        // failing call.
        Load(RackJson(R"([{"devID": "0x61", "faults": [{"req": ")" + std::string(c.req) +
                      R"(", "errno": "EIO"}]}])"));
        Capture([&] { result = c.call(); });
        EXPECT_EQ(result, c.onFailure);
        // The failing call sent exactly one request.
        EXPECT_EQ(SimTrace().size(), 1u);
    }
}

TEST_F(PortSettingsTest, FlowControlFailureIsReportedThroughPerror) {
    Load(RackJson(R"([{"devID": "0x61", "faults": [{"req": "ReqSetFlowControl", "errno": "EIO"}]}])"));
    int result = 0;
    Captured out = Capture([&] { result = SetFlowControl(fd, 2, 1, &gBoard); });
    EXPECT_EQ(result, -1);
    // PerrorLine's default errno is EIO, matching the fault, so the expected text ends with
    // strerror(EIO).
    EXPECT_EQ(out.err, PerrorLine("Error:  Unable to set flow control"));
    EXPECT_EQ(out.out, "");
}

TEST_F(PortSettingsTest, OtherSettersFailSilently) {
    // Each setter's request fails with EIO. SetBaudRate(19200) is covered by the ReqSetBaudDivisor
    // fault, and SetFlowControl is left out because it reports through perror.
    Load(RackJson(R"([{"devID": "0x61", "faults": [
        {"req": "ReqSetClockPrescale", "errno": "EIO"}, {"req": "ReqSetBaudDivisor", "errno": "EIO"},
        {"req": "ReqSetDataBits", "errno": "EIO"}, {"req": "ReqSetStopBits", "errno": "EIO"},
        {"req": "ReqSetParity", "errno": "EIO"}, {"req": "ReqSetInternalLoopback", "errno": "EIO"},
        {"req": "ReqSetIntfMode", "errno": "EIO"}]}])"));
    Captured out = Capture([&] {
        SetClockPrescale(fd, 2, &gBoard);
        SetBaudRate(fd, 0, 19200, &gBoard);
        SetDataBits(fd, 0, 8, &gBoard);
        SetStopBits(fd, 0, 1, &gBoard);
        SetParity(fd, 0, 0, &gBoard);
        SetInternalLoopback(fd, 0, 1, &gBoard);
        SetIntfMode(fd, 0, 1, &gBoard);
    });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    // Seven requests, one per call, show that every setter reached the driver and still printed
    // nothing.
    EXPECT_EQ(SimTrace().size(), 7u);
}

// tidediag's trace lines of the setters, with the debug switch on; the other
// builds print none of them.
TEST_F(PortSettingsTest, TraceLinesOfTheSetters) {
    struct Case {
        const char* what;
        std::function<void()> call;
        // failingReq names the request that fails with EIO; diagTrace is the expected standard
        // error under tidediag.
        const char* failingReq;  // nullptr: the request succeeds
        std::string diagTrace;
    };
    // These have the same shape as the channel file's helpers, including the two spaces after
    // Exiting.
    auto enter = [](const std::string& n) { return "Entering " + n + "\n"; };
    auto exit = [](const std::string& n) { return "Exiting  " + n + "\n"; };
    auto both = [&](const std::string& n) { return enter(n) + exit(n); };
    // SetBaudRate nests SetBaudDivisor's pair inside its own, and a failing divisor does not
    // change that trace. An unlisted rate or a rejected value stops after Entering, and so does a
    // failing SetIntfMode, while the other failing setters still print both lines. SetFlowControl
    // prints a Setting line instead: only the prefix for -2 and nothing for 4.
    const Case kCases[] = {
        {"baud rate found", [&] { SetBaudRate(fd, 0, 19200, &gBoard); }, nullptr,
         enter("SetBaudRate") + both("SetBaudDivisor") + exit("SetBaudRate")},
        {"baud rate found, divisor fails", [&] { SetBaudRate(fd, 0, 19200, &gBoard); }, "ReqSetBaudDivisor",
         enter("SetBaudRate") + both("SetBaudDivisor") + exit("SetBaudRate")},
        {"baud rate not found", [&] { SetBaudRate(fd, 0, 12345, &gBoard); }, nullptr, enter("SetBaudRate")},
        {"clock prescale", [&] { SetClockPrescale(fd, 2, &gBoard); }, nullptr, both("SetClockPrescale")},
        {"clock prescale fails", [&] { SetClockPrescale(fd, 2, &gBoard); }, "ReqSetClockPrescale",
         both("SetClockPrescale")},
        {"data bits", [&] { SetDataBits(fd, 0, 8, &gBoard); }, nullptr, both("SetDataBits")},
        {"data bits fail", [&] { SetDataBits(fd, 0, 8, &gBoard); }, "ReqSetDataBits", both("SetDataBits")},
        {"data bits rejected", [&] { SetDataBits(fd, 0, 9, &gBoard); }, nullptr, enter("SetDataBits")},
        {"stop bits", [&] { SetStopBits(fd, 0, 1, &gBoard); }, nullptr, both("SetStopBits")},
        {"stop bits rejected", [&] { SetStopBits(fd, 0, 0, &gBoard); }, nullptr, enter("SetStopBits")},
        {"parity", [&] { SetParity(fd, 0, 0, &gBoard); }, nullptr, both("SetParity")},
        {"parity rejected", [&] { SetParity(fd, 0, 3, &gBoard); }, nullptr, enter("SetParity")},
        {"internal loopback fails", [&] { SetInternalLoopback(fd, 0, 1, &gBoard); }, "ReqSetInternalLoopback",
         both("SetInternalLoopback")},
        {"interface mode", [&] { SetIntfMode(fd, 0, 1, &gBoard); }, nullptr, both("SetIntfMode")},
        {"interface mode fails", [&] { SetIntfMode(fd, 0, 1, &gBoard); }, "ReqSetIntfMode", enter("SetIntfMode")},
        {"interface mode rejected", [&] { SetIntfMode(fd, 0, 8, &gBoard); }, nullptr, enter("SetIntfMode")},
        {"flow control none", [&] { SetFlowControl(fd, 0, 0, &gBoard); }, nullptr,
         "Setting flow control to - NONE \n"},
        {"flow control rtscts", [&] { SetFlowControl(fd, 0, 1, &gBoard); }, nullptr,
         "Setting flow control to - RTSCTS \n"},
        {"flow control xonxoff", [&] { SetFlowControl(fd, 0, 2, &gBoard); }, nullptr,
         "Setting flow control to - XONXOFF \n"},
        {"flow control dtrdsr", [&] { SetFlowControl(fd, 0, 3, &gBoard); }, nullptr,
         "Setting flow control to - DTRDSR \n"},
        {"flow control negative", [&] { SetFlowControl(fd, 0, -2, &gBoard); }, nullptr,
         "Setting flow control to - "},
        {"flow control rejected", [&] { SetFlowControl(fd, 0, 4, &gBoard); }, nullptr, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Either one fault, for example [{"req": "ReqSetIntfMode", "errno": "EIO"}], or an empty
        // list.
        std::string faults =
            c.failingReq ? R"([{"req": ")" + std::string(c.failingReq) + R"(", "errno": "EIO"}])" : "[]";
        // A fresh rack per case also clears the trace left by the previous case.
        Load(RackJson(R"([{"devID": "0x61", "faults": )" + faults + "}]"));
        DebugMode = 1;
        Captured out = Capture(c.call);
        DebugMode = 0;
        std::string expected = kProgram == Program::Diag ? c.diagTrace : "";
        std::string err = out.err;
        // A driver may refuse a negative flow-control code; its perror line
        // follows the trace and is not part of it.
        size_t perrorAt = err.find("Error:  Unable to set flow control");
        // Only cases without a configured fault are trimmed, and only when the perror text
        // appears; otherwise err is compared whole.
        if (c.failingReq == nullptr && perrorAt != std::string::npos) err.resize(perrorAt);
        EXPECT_EQ(err, expected);
        // Every case in the table has a call, so this check runs each time.
        if (c.call) {
            // Standard output carries no trace line in any build.
            EXPECT_EQ(out.out.find("Entering"), std::string::npos);
            EXPECT_EQ(out.out.find("Setting"), std::string::npos);
        }
    }
}

}  // namespace
