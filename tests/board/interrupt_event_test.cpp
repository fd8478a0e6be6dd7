// CheckInterruptEvent on the simulator, in the profile this binary was built with.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data_sim.h"
#include "interrupt_events.h"
#include "port_data.h"
#include "port_settings.h"

namespace {

using namespace datatest;

// Computed once at start-up from the profile. It picks the tidediag results and trace lines in the
// tests below.
const bool kDiag = std::string(kProfile.program) == "tidediag";

// The record the library is expected to hand to the driver: all zero, then the controller index,
// port, operation, the fixed event mask and no events. The memset makes padding bytes compare
// equal in the memcmp checks.
InterruptRequest Built(int port, int operation) {
    InterruptRequest req;
    memset(&req, 0, sizeof(req));
    req.controllerIndex = 0;
    req.port = port;
    req.operation = operation;
    req.eventMask = kInterruptEventMask;
    req.events = 0;
    return req;
}

// Port 2 is disabled and enabled with no events pending. Then 16 bytes are sent in interrupt mode
// and received, so the next check has events to report.
TEST(InterruptEventTest, EventsLandInTheCallersRecord) {
    Controller* c = StartBoard(OneBoardRack(0x43, false), false);
    SetBaudRate(DeviceFd(), 2, 921600, c);
    InterruptRequest disable = Built(2, InterruptDisable);
    InterruptRequest enable = Built(2, InterruptEnable);
    EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &disable), 0);
    EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &enable), 0);
    EXPECT_EQ(enable.events, 0);

    const uint8_t data[16] = {1, 2, 3};
    ASSERT_EQ(WritePortData(DeviceFd(), 2, 16, data, DataModeInterrupt, 0, c), 16);
    ASSERT_TRUE(WaitForRx(2, 16, c));

    // Clearing the trace leaves only the next ReqInterruptEvent to inspect.
    SimTraceClear(true);
    EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &enable), 0);
    EXPECT_NE(enable.events, 0);
    // The same record went to the driver, as the caller left it.
    auto requests = TraceOf(SimTrace(), "ReqInterruptEvent");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ExtraInt(requests[0], "code"), 0x80dc3014LL);
    std::vector<uint8_t> raw = RawBytes(requests[0]);
    // enable.events was 0 after the previous check, so the record sent equals a freshly built one.
    // The driver's events then come back in the caller's record.
    InterruptRequest sent = Built(2, InterruptEnable);
    ASSERT_EQ(raw.size(), sizeof(sent));
    EXPECT_EQ(memcmp(raw.data(), &sent, sizeof(sent)), 0);
    EXPECT_EQ(ExtraInt(requests[0], "events"), enable.events);

    // Collected events are handed over once.
    EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &enable), 0);
    EXPECT_EQ(enable.events, 0);
}

// A driver result of 5 is passed through only by tidediag; the other profiles return 0. An EIO
// failure gives -1 in every profile.
TEST(InterruptEventTest, ResultFollowsTheProfile) {
    struct Case {
        const char* fault;
        int diagResult;
        int otherResult;
    };
    const Case cases[] = {
        {R"({"req": "ReqInterruptEvent", "result": 5})", 5, 0},
        {R"({"req": "ReqInterruptEvent", "errno": "EIO"})", -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        StartBoard(OneBoardRack(0x43, false, std::string(R"("faults": [)") + k.fault + "]"), false);
        InterruptRequest req = Built(1, InterruptEnable);
        EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &req), kDiag ? k.diagResult : k.otherResult);
    }
}

// The driver sets events to 3 and then fails. CheckInterruptEvent returns -1 but the caller's
// record keeps the 3, so only the return value shows the failure.
TEST(InterruptEventTest, FailedCheckStillLeavesTheDriversEvents) {
    StartBoard(OneBoardRack(0x43, false,
                            R"("faults": [{"req": "ReqInterruptEvent", "errno": "EIO", "fill": true,)"
                            R"( "set": {"events": 3}}])"),
               false);
    InterruptRequest req = Built(1, InterruptEnable);
    EXPECT_EQ(CheckInterruptEvent(DeviceFd(), &req), -1);
    EXPECT_EQ(req.events, 3);
}

// With only the controller's index set, the built record must equal Built() plus that index byte
// for byte. No other field or padding byte may differ.
TEST(InterruptEventTest, RequestRecordHoldsOnlyItsFourFields) {
    Controller controller;
    memset(&controller, 0, sizeof controller);
    controller.index = 3;
    for (int operation : {InterruptEnable, InterruptDisable}) {
        InterruptRequest expected = Built(7, operation);
        expected.controllerIndex = 3;
        const InterruptRequest made = InterruptEventRequest(&controller, 7, operation);
        EXPECT_EQ(memcmp(&made, &expected, sizeof made), 0) << operation;
    }
}

// Only tidediag with DebugMode 1 prints the entering and exiting lines, both to stderr. "Exiting"
// is followed by two spaces. DebugMode is reset before the checks, so a failed expectation cannot
// leave tracing on.
TEST(InterruptEventTest, TraceLinesOnlyInTidediag) {
    StartBoard(OneBoardRack(0x43, false), false);
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        DebugMode = debug;
        InterruptRequest req = Built(0, InterruptDisable);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CheckInterruptEvent(DeviceFd(), &req);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        DebugMode = 0;
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, kDiag && debug ? "Entering CheckInterruptEvent\nExiting  CheckInterruptEvent\n" : "");
    }
}

}  // namespace
