// The controller requests against the simulated driver: activate, resets,
// flow-control set-up, set card and the device check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings_sim_fixture.h"

namespace {

// File-scope controller record, so the capture-less lambdas in ControllerCommands can reach it;
// SetUp renames it and sets devID again before every test.
Controller gBoard;

class ControllerRequestTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        // The requests below are expected to be traced on controller 1 (`ctl == 1`), which is what
        // this naming sets up.
        NameBoard(&gBoard, 1, 0);
        // 0x43 matches the second controller in the rack that LoadWithFaults builds, the one that
        // carries the faults.
        gBoard.devID = 0x43;
    }
    // Builds a rack of two controllers, 0x61 and then 0x43, with `faults` spliced in unquoted as
    // the second one's fault list; it must be valid JSON such as "[]".
    void LoadWithFaults(const std::string& faults) {
        Load(RackJson(R"([{"devID": "0x61"}, {"devID": "0x43", "faults": )" + faults + "}]"));
    }
};

// One controller command under test: how to call it, the command and port words expected in its
// request, and the perror prefix printed when it fails.
struct CommandCase {
    const char* name;
    std::function<int(int fd)> call;
    int cmd;
    int port;
    const char* failure;
};

// The three commands all travel as ReqChannelCommand and differ only in command word (35, 33, 34);
// ChannelReset alone passes a port, 9.
std::vector<CommandCase> ControllerCommands() {
    return {
        {"ActivateController", [](int fd) { return ActivateController(fd, &gBoard); }, 35, 0,
         "Error:  Unable to activate desired controller."},
        {"GlobalReset", [](int fd) { return GlobalReset(fd, &gBoard); }, 33, 0,
         "Error:  Unable to perform the global reset"},
        {"ChannelReset", [](int fd) { return ChannelReset(fd, 9, &gBoard); }, 34, 9,
         "Error:  Unable to perform the channel reset"},
    };
}

// The PortRequest layout checked here: port at byte 0, command at 8, controller address at 52, and
// every other word from 4 through 48 zero.
TEST_F(ControllerRequestTest, CommandsCarryPortCommandAndControllerOnly) {
    for (const CommandCase& c : ControllerCommands()) {
        SCOPED_TRACE(c.name);
        LoadWithFaults("[]");
        // Capture collects both streams, so a successful command must print nothing on either.
        Captured out = Capture([&] { EXPECT_EQ(c.call(fd), 0); });
        EXPECT_EQ(out.out + out.err, "");
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, "ReqChannelCommand");
        EXPECT_EQ(trace[0].ctl, 1);
        std::vector<uint8_t> raw = RawBytes(trace[0]);
        ASSERT_EQ(raw.size(), sizeof(PortRequest));
        EXPECT_EQ(WordAt(raw, 0), static_cast<uint32_t>(c.port));
        EXPECT_EQ(WordAt(raw, 8), static_cast<uint32_t>(c.cmd));
        EXPECT_EQ(WordAt(raw, 52), ControllerAddress(&gBoard));
        EXPECT_EQ(WordAt(raw, 4), 0u);
        // Offsets 12, 16, …, 48: the ten words between the command and the controller address.
        for (size_t off = 12; off < 52; off += 4) EXPECT_EQ(WordAt(raw, off), 0u) << off;
    }
}

TEST_F(ControllerRequestTest, CommandResultsFollowTheProfileAndFailuresAreReported) {
    for (const CommandCase& c : ControllerCommands()) {
        SCOPED_TRACE(c.name);
        // The fault matches only this case's command word and makes the driver answer 3.
        LoadWithFaults(R"([{"req": "ReqChannelCommand", "cmd": )" + std::to_string(c.cmd) + R"(, "result": 3}])");
        int result = -9;
        Capture([&] { result = c.call(fd); });
        // Only the Diag build hands the driver's 3 back to the caller; the other builds return 0
        // for it.
        EXPECT_EQ(result, kProgram == Program::Diag ? 3 : 0);

        LoadWithFaults(R"([{"req": "ReqChannelCommand", "cmd": )" + std::to_string(c.cmd) +
                       R"(, "errno": "ETIMEDOUT"}])");
        // The failure is checked with DebugMode on, then turned off again so later cases and tests
        // run with it off.
        DebugMode = 1;
        Captured out = Capture([&] { result = c.call(fd); });
        DebugMode = 0;
        EXPECT_EQ(result, -1);
        // A failed request returns -1 and prints the command's message with the ETIMEDOUT text on
        // stderr, and nothing on stdout.
        EXPECT_EQ(out.err, PerrorLine(c.failure, ETIMEDOUT));
        EXPECT_EQ(out.out, "");
    }
}

// Flow-control set-up sends no port or command: words 0 to 48 are all zero and only the controller
// address at 52 is filled.
TEST_F(ControllerRequestTest, InitFlowControlPassesAZeroedRecordWithTheController) {
    LoadWithFaults("[]");
    EXPECT_EQ(InitFlowControl(fd, &gBoard), 0);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].req, "ReqInitFlowControl");
    EXPECT_EQ(Extra(trace[0], "code"), 0x3021LL);
    EXPECT_EQ(trace[0].ctl, 1);
    std::vector<uint8_t> raw = RawBytes(trace[0]);
    ASSERT_EQ(raw.size(), sizeof(PortRequest));
    for (size_t off = 0; off < 52; off += 4) EXPECT_EQ(WordAt(raw, off), 0u) << off;
    EXPECT_EQ(WordAt(raw, 52), ControllerAddress(&gBoard));
}

TEST_F(ControllerRequestTest, InitFlowControlResultAndFailure) {
    LoadWithFaults(R"([{"req": "ReqInitFlowControl", "result": 6}])");
    // A non-error driver result comes back unchanged here, with no profile rule as for the channel
    // commands.
    EXPECT_EQ(InitFlowControl(fd, &gBoard), 6);
    LoadWithFaults(R"([{"req": "ReqInitFlowControl", "errno": "EIO"}])");
    int result = 0;
    Captured out = Capture([&] { result = InitFlowControl(fd, &gBoard); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.err, PerrorLine("Error:  Unable to set flow control"));
}

// SetCard sends the card index word followed by a byte copy of the whole Controller record, and on
// success the board set-up follows: 229 more trace lines, all on the same controller.
TEST_F(ControllerRequestTest, SetCardSendsTheWholeRecordThenInitialises) {
    LoadWithFaults("[]");
    // Distinctive values in several fields let the memcmp below prove the whole record was copied,
    // not just the fields NameBoard sets.
    gBoard.card = 3;
    gBoard.base = 0xfd100000u;
    gBoard.portTable[5] = PortWindow{0x11, 0x22, 5};
#if defined(TIDE_PROFILE_PROD)
    gBoard.physical_slot = 6;
#endif
    int result = -9;
    Captured out = Capture([&] { result = SetCard(fd, &gBoard, 2); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.out + out.err, "");
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 1u + 229u);
    EXPECT_EQ(trace[0].req, "ReqSetCard");
    // The request code and record size differ between the Prod build and the others (420 against
    // 416 bytes), as the next lines check.
    EXPECT_EQ(Extra(trace[0], "code"), kProgram == Program::Prod ? 0x81a8301fLL : 0x81a4301fLL);
    EXPECT_EQ(Extra(trace[0], "cardIndex"), 2);
    EXPECT_EQ(trace[0].ctl, 1);
    std::vector<uint8_t> raw = RawBytes(trace[0]);
    const size_t recordBytes = kProgram == Program::Prod ? 420 : 416;
    // Fails first if the Controller layout changes, before the byte-for-byte comparison.
    ASSERT_EQ(sizeof(Controller), recordBytes);
    ASSERT_EQ(raw.size(), 4 + recordBytes);
    EXPECT_EQ(WordAt(raw, 0), 2u);
    EXPECT_EQ(memcmp(raw.data() + 4, &gBoard, recordBytes), 0);
    // Then the board's set-up, on the same controller.
    EXPECT_EQ(trace[1].cmd, 35);
    for (size_t i = 1; i < trace.size(); ++i) EXPECT_EQ(trace[i].ctl, 1) << trace[i].text;
}

TEST_F(ControllerRequestTest, SetCardHandsBackTheDriversResult) {
    // A positive driver result is returned as is, yet still counts as success: the 229 set-up
    // lines follow.
    LoadWithFaults(R"([{"req": "ReqSetCard", "result": 4}])");
    EXPECT_EQ(SetCard(fd, &gBoard, 0), 4);
    EXPECT_EQ(SimTrace().size(), 1u + 229u);
}

// An errno failure returns -1 with the perror line and stops there: only the ReqSetCard line is
// traced.
TEST_F(ControllerRequestTest, FailedSetCardDoesNotInitialise) {
    LoadWithFaults(R"([{"req": "ReqSetCard", "errno": "EIO"}])");
    int result = 0;
    Captured out = Capture([&] { result = SetCard(fd, &gBoard, 1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.err, PerrorLine("Error:  Unable to perform the set card"));
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(SimTrace().size(), 1u);
}

// PciFindDevice sends an 8-byte record: the controller number at 0 and the device id at 4. It
// succeeds only when the rack's controller at that number has that id. So 0x43 at 0 and 0x61 at 1
// fail, and number 2 fails because the rack has two controllers. Vendor 0x0000 still finds 0x43 at
// 1.
TEST_F(ControllerRequestTest, PciFindDeviceAsksByControllerNumberAndDeviceIdOnly) {
    LoadWithFaults("[]");
    struct Case {
        int vendor;
        int device;
        int number;
        int result;
    };
    const Case kCases[] = {
        {0x7C1E, 0x61, 0, 0}, {0x7C1E, 0x43, 1, 0}, {0x7C1E, 0x43, 0, -1},
        {0x7C1E, 0x61, 1, -1}, {0x7C1E, 0x43, 2, -1}, {0x0000, 0x43, 1, 0},
    };
    std::vector<uint8_t> first;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.device) + " at " + std::to_string(c.number));
        // A fresh raw trace per case, so each case sees exactly its own single request.
        SimTraceClear(true);
        EXPECT_EQ(PciFindDevice(fd, c.vendor, c.device, c.number), c.result);
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, "ReqPciFindDevice");
        EXPECT_EQ(Extra(trace[0], "code"), 0x80083020LL);
        std::vector<uint8_t> raw = RawBytes(trace[0]);
        ASSERT_EQ(raw.size(), 8u);
        EXPECT_EQ(WordAt(raw, 0), static_cast<uint32_t>(c.number));
        EXPECT_EQ(WordAt(raw, 4), static_cast<uint32_t>(c.device));
    }
    // Another vendor id changes nothing on the wire.
    SimTraceClear(true);
    PciFindDevice(fd, 0x7C1E, 0x43, 1);
    PciFindDevice(fd, 0xFFFF, 0x43, 1);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].raw, trace[1].raw);
    EXPECT_EQ(trace[0].result, trace[1].result);
}

}  // namespace
