// Channel commands against the simulated driver: sub-command, results by
// profile, perror texts and tidediag trace lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_sim_fixture.h"

namespace {

using Command = int (*)(int fd, int port, Controller* controller);

// Group rows give the driver's successful result back in the tidediag build and 0 in the other
// builds. ZeroOrError rows give 0 in every build when the request succeeds.
enum class Result { Group, ZeroOrError };

// Describes one channel command under test: its function, the sub-command its request must carry,
// its result convention, its perror text and its expected tidediag trace. LoadWithCommandFault
// also matches its fault on that sub-command.
struct CommandRow {
    const char* name;
    Command fn;
    int cmd;
    Result result;
    const char* failure;  // perror text, or nullptr
    // tidediag trace with the debug switch on, after a successful and after a
    // failed request.
    std::string traceOk;
    // An empty trace string means no trace line at all. Both traces are compared only in the
    // tidediag build.
    std::string traceFailed;
};

std::string Enter(const std::string& n) { return "Entering " + n + "\n"; }
// Two spaces follow Exiting, as in the library's trace text; with one space every trace comparison
// would fail.
std::string Exit(const std::string& n) { return "Exiting  " + n + "\n"; }
std::string Both(const std::string& n) { return Enter(n) + Exit(n); }

// Built once on first use and shared by all tests; every loop reloads or clears the simulator per
// row, so row order does not matter.
const std::vector<CommandRow>& Rows() {
    static const std::vector<CommandRow> kRows = {
        {"FlushRxFifo", FlushRxFifo, 0, Result::Group, nullptr, Both("FlushRxFifo"), Both("FlushRxFifo")},
        {"FlushTxFifo", FlushTxFifo, 1, Result::Group, nullptr, Both("FlushTxFifo"), Both("FlushTxFifo")},
        {"EnableTransmitter", EnableTransmitter, 4, Result::Group, nullptr, Both("EnableTransmitter"),
         Both("EnableTransmitter")},
        {"DisableTransmitter", DisableTransmitter, 5, Result::Group, nullptr, Both("DisableTransmitter"),
         Both("DisableTransmitter")},
        {"EnableReceiveProcessor", EnableReceiveProcessor, 6, Result::Group, nullptr,
         Both("EnableReceiveProcessor"), Both("EnableReceiveProcessor")},
        {"DisableReceiveProcessor", DisableReceiveProcessor, 7, Result::ZeroOrError, nullptr,
         Exit("DisableReceiveProcessor"), ""},
        {"EnableStripNulls", EnableStripNulls, 9, Result::ZeroOrError,
         "Error:  Unable to enable strip nulls in the receive processor", "", ""},
        {"DisableStripNulls", DisableStripNulls, 10, Result::ZeroOrError,
         "Error:  Unable to disable the strip nulls function in the receive processor", "", ""},
        {"SetXon", SetXon, 20, Result::Group, "Error:  Unable to Set Xon in the receive processor", "", ""},
        {"SetXoff", SetXoff, 21, Result::Group, "Error:  Unable to Set Xoff in the receive processor", "", ""},
        {"EnableLocalLoop", EnableLocalLoop, 22, Result::ZeroOrError, nullptr, Both("EnableLocalLoop"),
         Enter("EnableLocalLoop")},
        {"DisableLocalLoop", DisableLocalLoop, 23, Result::ZeroOrError, nullptr, "", ""},
        {"ChannelCommand28", ChannelCommand28, 28, Result::ZeroOrError, nullptr, "", ""},
        {"ChannelCommand29", ChannelCommand29, 29, Result::ZeroOrError, nullptr, "", ""},
    };
    return kRows;
}

// One Controller shared by every test in this file; SetUp zeroes and renames it each time through
// NameBoard, so no field carries over.
Controller gBoard;

class ChannelCommandTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        NameBoard(&gBoard, 0, 1);
    }
    // Builds a one-board rack whose only fault matches ReqChannelCommand with this sub-command.
    // fault is raw JSON member text, so cmd 9 with "errno": "EBUSY" gives [{"devID": "0x61",
    // "faults": [{"req": "ReqChannelCommand", "cmd": 9, "errno": "EBUSY"}]}].
    void LoadWithCommandFault(int cmd, const std::string& fault) {
        Load(RackJson(R"([{"devID": "0x61", "faults": [{"req": "ReqChannelCommand", "cmd": )" +
                      std::to_string(cmd) + ", " + fault + "}]}]"));
    }
};

TEST_F(ChannelCommandTest, EachCommandSendsItsSubCommandForThePort) {
    Load(RackJson(R"([{"devID": "0x61"}])"));
    const uint32_t address = ControllerAddress(&gBoard);
    for (const CommandRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // All rows share the rack loaded above, so the trace and its record bytes are cleared
        // before each call to keep only this row's request.
        SimTraceClear(true);
        int result = -5;
        Captured out = Capture([&] { result = row.fn(fd, 19, &gBoard); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.out + out.err, "");
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, "ReqChannelCommand");
        // Extra parses the value with base 0, so hex text is accepted, and gives -999999 when the
        // key is absent.
        EXPECT_EQ(Extra(trace[0], "code"), 0x80383015LL);
        std::vector<uint8_t> raw = RawBytes(trace[0]);
        // WordAt reads any word past the end as zero, so a short record could pass the zero checks
        // without this size check.
        ASSERT_EQ(raw.size(), sizeof(PortRequest));
        EXPECT_EQ(WordAt(raw, 0), 19u);
        EXPECT_EQ(WordAt(raw, 8), static_cast<uint32_t>(row.cmd));
        EXPECT_EQ(WordAt(raw, 52), address);
        for (size_t off = 12; off < 52; off += 4) EXPECT_EQ(WordAt(raw, off), 0u) << off;
        EXPECT_EQ(WordAt(raw, 4), 0u);
    }
}

// kAllPorts reaches the driver as port 255, one request per call in call order, with sub-commands
// 5 and 7 from the table.
TEST_F(ChannelCommandTest, StopCommandsReachAllPortsWithPort255) {
    Load(RackJson(R"([{"devID": "0x43"}])"));
    NameBoard(&gBoard, 0, 0);
    EXPECT_EQ(DisableTransmitter(fd, kAllPorts, &gBoard), 0);
    EXPECT_EQ(DisableReceiveProcessor(fd, kAllPorts, &gBoard), 0);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].port, 255);
    EXPECT_EQ(trace[0].cmd, 5);
    EXPECT_EQ(trace[0].result, 0);
    EXPECT_EQ(trace[1].port, 255);
    EXPECT_EQ(trace[1].cmd, 7);
    EXPECT_EQ(trace[1].result, 0);
}

// A driver answering 3: the zero-for-success group gives 0 in tidebench and
// tideprod and the 3 itself in tidediag; the others give 0 everywhere.
TEST_F(ChannelCommandTest, SuccessfulResultFollowsTheProfile) {
    for (const CommandRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        LoadWithCommandFault(row.cmd, R"("result": 3)");
        int result = -5;
        Capture([&] { result = row.fn(fd, 2, &gBoard); });
        // For example, FlushRxFifo answered with 3 returns 3 under tidediag, while
        // DisableReceiveProcessor returns 0 in every build. The trace still records 3, so the
        // difference comes from the library.
        int expected = row.result == Result::Group && kProgram == Program::Diag ? 3 : 0;
        EXPECT_EQ(result, expected);
        ASSERT_EQ(SimTrace().size(), 1u);
        EXPECT_EQ(SimTrace()[0].result, 3);
    }
}

TEST_F(ChannelCommandTest, FailedRequestReturnsTheErrorAndPrintsOnlyItsOwnText) {
    for (const CommandRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        LoadWithCommandFault(row.cmd, R"("errno": "EBUSY")");
        int result = 0;
        Captured out = Capture([&] { result = row.fn(fd, 2, &gBoard); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out.out, "");
        // Only the row's own text appears, followed by strerror of EBUSY; rows without a text must
        // leave standard error empty.
        EXPECT_EQ(out.err, row.failure ? PerrorLine(row.failure, EBUSY) : "");
    }
}

TEST_F(ChannelCommandTest, TraceLinesOnSuccessAndFailure) {
    for (const CommandRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        for (bool fail : {false, true}) {
            SCOPED_TRACE(fail ? "failing" : "succeeding");
            if (fail)
                LoadWithCommandFault(row.cmd, R"("errno": "EIO")");
            else
                Load(RackJson(R"([{"devID": "0x61"}])"));
            DebugMode = 1;
            Captured out = Capture([&] { row.fn(fd, 2, &gBoard); });
            // Switched off before the checks so a failed expectation cannot leave it on for the
            // next row; TearDown clears it as well.
            DebugMode = 0;
            std::string trace = kProgram == Program::Diag ? (fail ? row.traceFailed : row.traceOk) : "";
            std::string perrorText = fail && row.failure ? PerrorLine(row.failure) : "";
            // The trace comes first and the perror line after it. For example, EnableLocalLoop
            // failing under tidediag expects only its Entering line, and DisableReceiveProcessor
            // succeeding expects only its Exiting line.
            EXPECT_EQ(out.err, trace + perrorText);
            EXPECT_EQ(out.out, "");
        }
    }
}

}  // namespace
