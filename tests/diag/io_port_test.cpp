// PortIoTest against the simulated board: what it prints and logs in each
// mode, what it sends, the tolerated mismatches and the wait clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_sim_fixture.h"
#include "port_io_test.h"

namespace {

constexpr int kPort = 2;  // "port 3" on the screen and in the records
constexpr int kCard = 1;  // controller index 0 + 1
constexpr int kOcta = 0x45;

const char* const kPassed = "\nPASSED: Port 3 is fully functional.\n";
const char* const kFailed = "\nFAILED: Please review port 3 error message(s) above.\n";

std::string EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() ? text.substr(text.size() - tail.size()) : text;
}

// A fault on the tested port; `keys` are further keys of the fault object.
std::string PortFault(const std::string& req, const std::string& keys) {
    return "{\"req\": \"" + req + "\", \"port\": " + std::to_string(kPort) + ", " + keys + "}";
}
// The Octa board, every port with a DB9 plug, with further board keys.
std::string Octa(const std::string& keys = "") { return DiagRack({kOcta}, "\"DB9\"", {keys}); }

std::string Faults(const std::vector<std::string>& faults) {
    std::string out = "\"faults\": [";
    for (size_t i = 0; i < faults.size(); ++i) out += (i ? ", " : "") + faults[i];
    return out + "]";
}

// The INFO lines' modes, in the order printed.
std::vector<std::string> TestedModes(const std::string& out) {
    std::vector<std::string> modes;
    const std::string head = "\nINFO: Testing port 3 in mode ";
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
        modes.push_back(out.substr(at + head.size(), out.find('\n', at + 1) - at - head.size()));
    return modes;
}

class PortIoSimTest : public DiagSimTest {
protected:
    std::string Run() {
        StartCapture();
        PortIoTest(DeviceFd, kPort, &InstalledCardTypes[0], &InstalledCards[0]);
        return StopCapture();
    }
    // The records of this test ("PORT I/O"), without those of the modem
    // control and interrupt tests.
    std::vector<LoggedFailure> PortIoRecords() {
        std::vector<LoggedFailure> out;
        for (const LoggedFailure& r : LoggedFailures())
            if (r.test == "PORT I/O") out.push_back(r);
        return out;
    }
    // The chunks of the 256-byte writes made while the port was in `code`.
    std::vector<std::vector<int>> ChunksByModeSet() {
        std::vector<std::vector<int>> out;
        for (const SimTraceLine& line : PortTrace(kPort)) {
            if (line.req == "ReqSetIntfMode") out.push_back({});
            if (line.req == "ReqWriteData" && TraceInt(line, "priority") == 0 &&
                TraceInt(line, "asked") == 256 && !out.empty())
                out.back().push_back(ChunkOfWrite(line));
        }
        return out;
    }
    std::vector<int> ModesSet() {
        std::vector<int> out;
        for (const SimTraceLine& line : PortTrace(kPort, "ReqSetIntfMode"))
            out.push_back(static_cast<int>(line.value));
        return out;
    }
};

struct TypeCase {
    int devId;
    const char* plug;
    std::vector<std::string> modes;
    std::vector<int> codes;
};

class PortIoTypeTest : public PortIoSimTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PortIoTypeTest, APluggedPortPassesInEveryModeOfItsType) {
    const TypeCase& c = GetParam();
    LoadRack(DiagRack({c.devId}, c.plug), true);
    const std::string out = Run();

    EXPECT_EQ(TestedModes(out), c.modes) << out;
    for (const std::string& mode : c.modes) {
        // One dot per chunk, and nothing else, between the INFO line and the
        // next text (receive waits this short print no dot).
        EXPECT_NE(out.find("\nINFO: Testing port 3 in mode " + mode + "\n....\n"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(EndsWith(out, kPassed), kPassed);
    EXPECT_TRUE(LoggedFailures().empty());

    // The modes in table order, then the interrupt test's first mode.
    std::vector<int> expected = c.codes;
    expected.push_back(c.codes.front());
    EXPECT_EQ(ModesSet(), expected);
    const auto chunks = ChunksByModeSet();
    ASSERT_EQ(chunks.size(), expected.size());
    for (size_t m = 0; m < c.codes.size(); ++m) EXPECT_EQ(chunks[m], (std::vector<int>{0, 1, 2, 3})) << m;

    // One priority byte per mode: "!" in mode 0 with priority.
    int priorityWrites = 0;
    for (const SimTraceLine& w : PortTrace(kPort, "ReqWriteData")) {
        if (TraceInt(w, "priority") != 1) continue;
        ++priorityWrites;
        EXPECT_EQ(TraceInt(w, "asked"), 1);
        EXPECT_EQ(TraceInt(w, "mode"), 0);
        EXPECT_EQ(w.raw.substr(32, 2), "21");
    }
    EXPECT_EQ(priorityWrites, static_cast<int>(c.codes.size()));
}

INSTANTIATE_TEST_SUITE_P(Types, PortIoTypeTest,
                         ::testing::Values(TypeCase{kOcta, "\"DB9\"", {"RS232", "RS422", "RS485"}, {1, 2, 5}},
                                           TypeCase{0x72, "\"DB9\"", {"RS422"}, {2}},
                                           TypeCase{0x67, "\"RJ45\"", {"RS232", "RS422", "RS485"}, {1, 2, 5}},
                                           TypeCase{0x68, "\"RJ11\"", {"RS232", "RS422", "RS485"}, {1, 2, 5}}));

TEST_F(PortIoSimTest, ATypeWithoutAModeBitFailsThroughTheInterruptTest) {
    LoadRack(Octa());
    InstalledCardTypes[0].modes = 0;
    const std::string out = Run();
    EXPECT_TRUE(TestedModes(out).empty()) << out;
    EXPECT_EQ(EndsWith(out, kFailed), kFailed);
    EXPECT_TRUE(PortTrace(kPort, "ReqWriteData").empty());
    EXPECT_TRUE(PortIoRecords().empty());
    ASSERT_EQ(LoggedFailures().size(), 1u);
    EXPECT_EQ(LoggedFailures()[0].test, "INTERRUPT");
}

TEST_F(PortIoSimTest, AChunkThatComesBackWrongOnceIsSentAgainSilently) {
    LoadRack(Octa(Faults({PortFault("ReqWriteData", R"("nth": 2, "xor": {"offset": 40, "value": 1})")})),
             true);
    const std::string out = Run();
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("\nINFO: Testing port 3 in mode RS232\n.....\n"), std::string::npos) << out;
    EXPECT_EQ(EndsWith(out, kPassed), kPassed);
    EXPECT_TRUE(LoggedFailures().empty());
    const auto chunks = ChunksByModeSet();
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (std::vector<int>{0, 1, 1, 2, 3}));
    EXPECT_EQ(chunks[1], (std::vector<int>{0, 1, 2, 3}));
}

struct MismatchCase {
    int offset;
    int location;
};

class FourMismatchTest : public PortIoSimTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(FourMismatchTest, TheFourthMismatchFailsTheModeWhoseOwnPriorityByteStillRuns) {
    const std::string xorKey = "\"xor\": {\"offset\": " + std::to_string(GetParam().offset) + ", \"value\": 4}";
    std::vector<std::string> faults;
    // Writes 1-4: chunk 0 of RS232 four times; write 5: its priority byte;
    // write 6: chunk 0 of RS422, whose mismatch count starts again at 0.
    for (int nth : {1, 2, 3, 4, 6})
        faults.push_back(PortFault("ReqWriteData", "\"nth\": " + std::to_string(nth) + ", " + xorKey));
    LoadRack(Octa(Faults(faults)), true);
    const std::string out = Run();

    const std::string line = "\nERROR: Data comparison mismatch for port 3 at location " +
                             std::to_string(GetParam().location) + " in mode RS232\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "Data comparison mismatch"), 1) << out;
    EXPECT_EQ(PortIoRecords(), (std::vector<LoggedFailure>{{kCard, 3, "PORT I/O", "Data comparison mismatch in mode RS232"}}));
    EXPECT_EQ(EndsWith(out, kFailed), kFailed);

    const auto chunks = ChunksByModeSet();
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(chunks[1], (std::vector<int>{0, 0, 1, 2, 3}));
    EXPECT_EQ(chunks[2], (std::vector<int>{0, 1, 2, 3}));
    // The fifth write of the port is RS232's priority byte.
    const auto writes = PortTrace(kPort, "ReqWriteData");
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(TraceInt(writes[4], "priority"), 1);
}

INSTANTIATE_TEST_SUITE_P(Locations, FourMismatchTest,
                         ::testing::Values(MismatchCase{0, -1}, MismatchCase{17, 17}, MismatchCase{255, 255}));

// The waits of each chunk, from the port's trace: per chunk, the time of the
// request before its first drain poll (the wait clock starts after it), then
// the times of its drain polls and of the receive polls that follow the write.
std::vector<std::vector<long long>> WaitPollTimes(const std::vector<SimTraceLine>& trace) {
    std::vector<std::vector<long long>> waits;
    bool inWait = false;
    long long before = -1;
    for (const SimTraceLine& line : trace) {
        if (line.req == "ReqGetFifoCnt") {
            if (!inWait) waits.push_back({before});
            inWait = true;
            waits.back().push_back(line.timeUs);
        } else if (line.req != "ReqWriteData") {
            inWait = false;
        }
        before = line.timeUs;
    }
    return waits;
}

// Checks one chunk's waits that timed out by the 14-second rule on one clock:
// the last poll more than 14 s after the clock started, and the poll two
// before it (the last whose reading came before the limit) within 15 s of
// the first drain poll.
void ExpectTimedOutByTheRule(const std::vector<long long>& wait) {
    ASSERT_GE(wait.size(), 5u);
    EXPECT_GE(wait.back() - wait.front(), 14000000) << "the wait ended before 14 s";
    EXPECT_LT(wait[wait.size() - 3] - wait[1], 15000000) << "the wait ran past its 15th second";
}

TEST_F(PortIoSimTest, WithoutAPlugEachModeTimesOutByTheFourteenSecondRule) {
    LoadRack(Octa(R"("ports": {"2": {"plug": "none"}})"));
    const std::string out = Run();

    std::vector<LoggedFailure> expected;
    for (const char* mode : {"RS232", "RS422", "RS485"}) {
        EXPECT_NE(out.find(std::string("\nERROR: Port 3 read buffer wait time expired in mode ") + mode + "\n"),
                  std::string::npos)
            << out;
        expected.push_back({kCard, 3, "PORT I/O", std::string("Read wait period exceeded in mode ") + mode});
        expected.push_back({kCard, 3, "PORT I/O", std::string("Priority buffer read failed in mode ") + mode});
    }
    EXPECT_EQ(PortIoRecords(), expected);
    EXPECT_EQ(EndsWith(out, kFailed), kFailed);

    // One chunk per mode, whose wait ends at the first poll whose
    // whole-second difference is above 14.
    const auto waits = WaitPollTimes(PortTrace(kPort));
    ASSERT_EQ(waits.size(), 3u);
    for (const auto& wait : waits) ExpectTimedOutByTheRule(wait);
}

TEST_F(PortIoSimTest, AReceiveCountAboveTheChunkNeverEndsTheWait) {
    LoadRack(Octa(Faults({PortFault("ReqGetFifoCnt", R"("set": {"value2": 300})")})));
    InstalledCardTypes[0].modes = 2;
    const std::string out = Run();
    EXPECT_NE(out.find("\nERROR: Port 3 read buffer wait time expired in mode RS422\n"), std::string::npos) << out;
    EXPECT_EQ(PortIoRecords(), (std::vector<LoggedFailure>{{kCard, 3, "PORT I/O", "Read wait period exceeded in mode RS422"}}));
    const auto waits = WaitPollTimes(PortTrace(kPort));
    ASSERT_EQ(waits.size(), 1u);
    ExpectTimedOutByTheRule(waits[0]);
}

struct FailureRow {
    const char* step;
    std::string fault;
    std::vector<std::string> records;  // of "PORT I/O"
    std::string line;
    int chunkWrites;  // a failure in the chunk loop leaves it: the chunks written until then
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.step; }

class PortIoFailureTest : public PortIoSimTest, public ::testing::WithParamInterface<FailureRow> {};

// Each failing step of an RS422-only pass: its one record and its line, then
// the port's FAILED verdict.
TEST_P(PortIoFailureTest, EachFailedStepLogsItsRecordAndPrintsItsLine) {
    const FailureRow& row = GetParam();
    LoadRack(Octa(row.fault), true);
    InstalledCardTypes[0].modes = row.line.find("RS232") != std::string::npos ? 1 : 2;
    const std::string out = Run();
    EXPECT_NE(out.find(row.line), std::string::npos) << out;
    std::vector<LoggedFailure> expected;
    for (const std::string& message : row.records) expected.push_back({kCard, 3, "PORT I/O", message});
    EXPECT_EQ(PortIoRecords(), expected);
    // One line per record: nothing else failed after the step.
    if (!row.records.empty()) {
        EXPECT_EQ(CountOf(out, "\nERROR: "), static_cast<int>(row.records.size())) << out;
    }
    EXPECT_EQ(ChunkWrites(kPort).size(), static_cast<size_t>(row.chunkWrites));
    EXPECT_EQ(EndsWith(out, kFailed), kFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PortIoFailureTest,
    ::testing::Values(
        // The first mode set of the port is the enumeration's own.
        FailureRow{"SetIntfMode", Faults({PortFault("ReqSetIntfMode", R"("nth": 2, "errno": "EIO")")}),
                   {"Set RS422 interface mode failed."}, "\nERROR: Set interface mode RS422 on port 3\n", 0},
        // The transmit FIFO never empties (each poll answers slowly, so the
        // unpaused polling stays a few hundred requests).
        FailureRow{"DrainWait",
                   Faults({PortFault("ReqGetFifoCnt", R"("set": {"value": 7}, "delayUs": 50000)")}),
                   {"Send wait period exceeded in mode RS422"},
                   "\nERROR: Port 3 send buffer wait time expired in mode RS422\n", 0},
        FailureRow{"Write", Faults({PortFault("ReqWriteData", R"("nth": 1, "set": {"count": 100})")}),
                   {"Send buffer failed in mode RS422"}, "\nERROR: Cannot send data to port 3 in mode RS422\n", 1},
        FailureRow{"ReceiveWait", Faults({PortFault("ReqGetFifoCnt", R"("set": {"value2": 255})")}),
                   {"Read wait period exceeded in mode RS422"},
                   "\nERROR: Port 3 read buffer wait time expired in mode RS422\n", 1},
        // Every read comes back short; the library never hands back more than
        // asked, so the 1-byte priority read and the interrupt test's read pass.
        FailureRow{"Read", Faults({PortFault("ReqReadData", R"("set": {"count": 200})")}),
                   {"Read buffer failed in mode RS422"}, "\nERROR: Cannot read data from port 3 in mode RS422\n", 1},
        // The read still follows, and finds nothing sent.
        FailureRow{"PriorityWrite", Faults({PortFault("ReqWriteData", R"("nth": 5, "errno": "EIO")")}),
                   {"Priority buffer send failed in mode RS422", "Priority buffer read failed in mode RS422"},
                   "\nERROR: Cannot send data to priority buffer on port 3 in mode RS422\n", 4},
        FailureRow{"PriorityRead", Faults({PortFault("ReqReadData", R"("nth": 5, "errno": "EIO")")}),
                   {"Priority buffer read failed in mode RS422"},
                   "\nERROR: Cannot read data from priority buffer on port 3 in mode RS422\n", 4},
        FailureRow{"PriorityByte",
                   Faults({PortFault("ReqReadData", R"("nth": 5, "xor": {"offset": 0, "value": 2})")}),
                   {"Priority buffer data mismatch in mode RS422"},
                   "\nERROR: Priority buffer data comparison mismatch for port 3 in mode RS422\n", 4},
        FailureRow{"ModemControl", R"("ports": {"2": {"stuck": {"DSR": 0}}})", {},
                   "\nERROR: Port 3 modem control test failed in mode RS232\n", 4},
        FailureRow{"Interrupts", R"("ports": {"2": {"noInterruptEvents": true}})", {},
                   "No Events Detected.", 4}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.step); });

TEST_F(PortIoSimTest, ADifferingPriorityByteIsShownInDebugModeOnly) {
    for (int debug : {0, 1}) {
        LoadRack(Octa(Faults({PortFault("ReqReadData", R"("nth": 5, "xor": {"offset": 0, "value": 2})")})));
        InstalledCardTypes[0].modes = 2;
        DebugMode = debug;
        const std::string out = Run();
        DebugMode = 0;
        EXPECT_EQ(CountOf(out, "[0] sent: ! - received: #\n"), debug) << out;
    }
}

}  // namespace
