// Modem signals against the simulated driver: reading the word, driving DTR
// and RTS as read-modify-write, the input states and the RTS register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_sim_fixture.h"

namespace {

// Shared by every test in this file. SetUp names it again before each test, and
// RtsStateReadsBit7OfThePortRegister renames it for its own board.
Controller gBoard;

// Port 0: every input held active; ports 2-5: one input each (CTS, RI, DSR,
// CD); port 6: nothing. No plug anywhere, so outputs do not loop back.
const char* kModemRack = R"([{"devID": "0x43", "plug": "none", "ports": {
    "0": {"stuck": {"DSR": 1, "CTS": 1, "CD": 1, "RI": 1}},
    "2": {"stuck": {"CTS": 1}}, "3": {"stuck": {"RI": 1}},
    "4": {"stuck": {"DSR": 1}}, "5": {"stuck": {"CD": 1}}}}])";

class ModemSignalsTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        NameBoard(&gBoard, 0, 0);
    }
    // Faults go in before the rack's last '}', the board object's closing brace, so they become
    // that board's "faults" key. For example ...}}}}]) becomes ...}}}, "faults": [...]}]).
    void LoadModemRack(const std::string& faults = "") {
        std::string rack = kModemRack;
        if (!faults.empty()) rack.insert(rack.rfind('}'), R"(, "faults": )" + faults);
        Load(RackJson(rack));
    }
    // Sets port 0's outputs, then clears the trace.
    void SetOutputs(int word) {
        ASSERT_GE(SetMdmsig(fd, 0, &word, &gBoard), 0);
        SimTraceClear(true);
    }
};

// Setting 0x06 and reading gives 0x3f, while with no outputs set the port reads 0x39. So the two
// output bits 0x02 and 0x04 show in the read word next to the four held inputs.
TEST_F(ModemSignalsTest, GetAndSetCarryTheWord) {
    LoadModemRack();
    int word = 0x06;
    EXPECT_EQ(SetMdmsig(fd, 0, &word, &gBoard), 0);
    word = 0;
    EXPECT_EQ(GetMdmsig(fd, 0, &word, &gBoard), 0);
    EXPECT_EQ(word, 0x3f);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].req, "ReqSetMdmsig");
    EXPECT_EQ(WordAt(RawBytes(trace[0]), 12), 0x06u);
    EXPECT_EQ(trace[1].req, "ReqGetMdmsig");
    // Offset 12 of the raw record holds the word. GetMdmsig sends it as 0 and the result comes
    // only from the driver.
    EXPECT_EQ(WordAt(RawBytes(trace[1]), 12), 0u);  // sent zeroed
}

TEST_F(ModemSignalsTest, GetMdmsigStoresTheValueAlsoAfterAFailedRequest) {
    // The driver fills the word and then reports failure: the word is kept.
    LoadModemRack(R"([{"req": "ReqGetMdmsig", "errno": "EIO", "fill": true}])");
    int word = 0x77;
    EXPECT_EQ(GetMdmsig(fd, 0, &word, &gBoard), -1);
    EXPECT_EQ(word, 0x39);
    // The driver writes nothing: the caller gets the zero-filled record's 0.
    LoadModemRack(R"([{"req": "ReqGetMdmsig", "errno": "EIO"}])");
    word = 0x77;
    EXPECT_EQ(GetMdmsig(fd, 0, &word, &gBoard), -1);
    EXPECT_EQ(word, 0);
}

// Each case reads the word, changes one bit and writes the whole word back, input bits included.
// DTR is 0x02 and RTS is 0x04: 0x39 | 0x02 = 0x3b and 0x3f & ~0x02 = 0x3d. Any non-zero on counts
// as on, and an unchanged bit is still written.
TEST_F(ModemSignalsTest, DriveDtrAndRtsChangeOnlyTheirBit) {
    struct Case {
        const char* what;
        void (*drive)(int, int, int, Controller*);
        int outputs;  // DTR/RTS before
        int on;
        long long read;
        long long written;
    };
    const Case kCases[] = {
        {"DTR on from 0x39", DriveDtr, 0x00, 1, 0x39, 0x3b},
        {"DTR off from 0x3f", DriveDtr, 0x06, 0, 0x3f, 0x3d},
        {"DTR on when already on", DriveDtr, 0x02, 1, 0x3b, 0x3b},
        {"DTR on with any non-zero", DriveDtr, 0x00, 7, 0x39, 0x3b},
        {"RTS on from 0x39", DriveRts, 0x00, 1, 0x39, 0x3d},
        {"RTS off from 0x3f", DriveRts, 0x06, 0, 0x3f, 0x3b},
        {"RTS off when already off", DriveRts, 0x02, 0, 0x3b, 0x3b},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LoadModemRack();
        SetOutputs(c.outputs);
        Captured out = Capture([&] { c.drive(fd, 0, c.on, &gBoard); });
        // DebugMode is 0 here, so a drive prints nothing.
        EXPECT_EQ(out.out + out.err, "");
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 2u);
        EXPECT_EQ(trace[0].req, "ReqGetMdmsig");
        EXPECT_EQ(trace[0].value, c.read);
        EXPECT_EQ(trace[1].req, "ReqSetMdmsig");
        EXPECT_EQ(WordAt(RawBytes(trace[1]), 12), static_cast<uint32_t>(c.written));
        EXPECT_EQ(trace[1].port, 0);
    }
}

// A failed read stops the drive before any SetMdmsig request. In tidediag the failure line differs
// between the two drives ("DriveDtr: GetMdmsig" against "DriveRts") and is matched exactly.
TEST_F(ModemSignalsTest, DriveWritesNothingWhenTheReadFails) {
    struct Case {
        void (*drive)(int, int, int, Controller*);
        const char* line;
    };
    const Case kCases[] = {{DriveDtr, "DriveDtr: GetMdmsig (ret < 0) = true\n"},
                           {DriveRts, "DriveRts (ret < 0) = true\n"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        LoadModemRack(R"([{"req": "ReqGetMdmsig", "errno": "EIO", "fill": true}])");
        DebugMode = 1;
        Captured out = Capture([&] { c.drive(fd, 0, 1, &gBoard); });
        DebugMode = 0;
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, "ReqGetMdmsig");
        std::string expected = "Entering GetMdmsig\nExiting  GetMdmsig\n" + std::string(c.line);
        EXPECT_EQ(out.err, kProgram == Program::Diag ? expected : "");
        EXPECT_EQ(out.out, "");
    }
}

// When the read succeeds, DriveRts adds no line of its own. Only the get and set requests trace
// themselves.
TEST_F(ModemSignalsTest, DriveTracesOnlyTheWordRequestsWhenTheReadSucceeds) {
    LoadModemRack();
    DebugMode = 1;
    Captured out = Capture([&] { DriveRts(fd, 0, 1, &gBoard); });
    DebugMode = 0;
    EXPECT_EQ(out.err, kProgram == Program::Diag
                           ? "Entering GetMdmsig\nExiting  GetMdmsig\nEntering SetMdmsig\nExiting  SetMdmsig\n"
                           : "");
}

// One input-state getter with its function, the port where it alone is held, and the tidediag line
// printed when its read fails.
struct StateRow {
    const char* name;
    int (*fn)(int, int, Controller*);
    int port;  // the port whose only active input is this signal
    const char* failureLine;
};

const StateRow kStates[] = {
    {"GetCtsState", GetCtsState, 2, "GetCtsState (ret < 0) = true\n"},
    {"GetRiState", GetRiState, 3, "GetRiState (ret < 0) = true\n"},
    {"GetDsrState", GetDsrState, 4, "GetDsrState (ret < 0) = true\n"},
    {"GetCdState", GetCdState, 5, "GetCdState (ret < 0) = true\n"},
};

// Port 0 holds every input and the row's port holds only its own, so exactly those two read 1. The
// other signals' ports, port 1 and port 6 read 0, which shows each getter tests only its own bit.
TEST_F(ModemSignalsTest, InputStatesReadTheirOwnBit) {
    LoadModemRack();
    for (const StateRow& row : kStates) {
        SCOPED_TRACE(row.name);
        for (int port = 0; port <= 6; ++port) {
            int expected = (port == 0 || port == row.port) ? 1 : 0;
            EXPECT_EQ(row.fn(fd, port, &gBoard), expected) << "port " << port;
        }
    }
}

TEST_F(ModemSignalsTest, InputStatesReturnTheNegativeErrorOfAFailedRead) {
    for (const StateRow& row : kStates) {
        SCOPED_TRACE(row.name);
        // The filled word would read 1: a failure must not be taken for a level.
        LoadModemRack(R"([{"req": "ReqGetMdmsig", "errno": "EIO", "fill": true}])");
        DebugMode = 1;
        int result = 0;
        Captured out = Capture([&] { result = row.fn(fd, 0, &gBoard); });
        DebugMode = 0;
        // -1 is the failed request's return. It is not a level.
        EXPECT_EQ(result, -1);
        std::string expected = "Entering GetMdmsig\nExiting  GetMdmsig\n" + std::string(row.failureLine);
        EXPECT_EQ(out.err, kProgram == Program::Diag ? expected : "");
    }
}

// On this board each port's register read carries port * 64 + 16 at offset 8. For example, port 5
// gives 336 and port 31 gives 2000. The controller's address sits at offset 20.
TEST_F(ModemSignalsTest, RtsStateReadsBit7OfThePortRegister) {
    Load(RackJson(R"([{"devID": "0x61", "plug": "none"}])"));
    NameBoard(&gBoard, 0, 1);
    for (int port : {0, 5, 31}) {
        SCOPED_TRACE(port);
        DriveRts(fd, port, 1, &gBoard);
        SimTraceClear(true);
        EXPECT_EQ(GetRtsState(fd, port, &gBoard), 1);
        std::vector<SimTraceLine> trace = SimTrace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].req, "ReqReadRegister");
        EXPECT_EQ(Extra(trace[0], "code"), 0x80183004LL);
        std::vector<uint8_t> raw = RawBytes(trace[0]);
        ASSERT_EQ(raw.size(), sizeof(RegisterRequest));
        EXPECT_EQ(WordAt(raw, 0), 0u);
        EXPECT_EQ(WordAt(raw, 4), 1u);
        EXPECT_EQ(WordAt(raw, 8), static_cast<uint32_t>(port * 64 + 16));
        EXPECT_EQ(WordAt(raw, 12), 2u);
        EXPECT_EQ(WordAt(raw, 16), 0u);
        EXPECT_EQ(WordAt(raw, 20), ControllerAddress(&gBoard));
        // Driving RTS off must flip the register's bit 7 back, so the same read now gives 0.
        DriveRts(fd, port, 0, &gBoard);
        EXPECT_EQ(GetRtsState(fd, port, &gBoard), 0);
    }
}

// 0x7f sets every bit below bit 7 and 0x100 only bit 8, and both give 0. 0x80 and 0xff give 1, so
// only bit 7 counts.
TEST_F(ModemSignalsTest, RtsStateUsesOnlyBit7) {
    struct Case {
        int registerValue;
        int expected;
    };
    for (Case c : {Case{0x7f, 0}, Case{0x80, 1}, Case{0xff, 1}, Case{0x100, 0}}) {
        SCOPED_TRACE(c.registerValue);
        Load(RackJson(R"([{"devID": "0x43", "faults": [{"req": "ReqReadRegister", "set": {"value": )" +
                      std::to_string(c.registerValue) + "}}]}]"));
        EXPECT_EQ(GetRtsState(fd, 1, &gBoard), c.expected);
    }
}

// The filled register read would otherwise show RTS on after DriveRts. The failure still yields
// -1, with one trace line in tidediag.
TEST_F(ModemSignalsTest, RtsStateFailureGivesMinusOne) {
    Load(RackJson(R"([{"devID": "0x43", "faults": [{"req": "ReqReadRegister", "errno": "EIO", "fill": true}]}])"));
    DriveRts(fd, 1, 1, &gBoard);
    DebugMode = 1;
    int result = 0;
    Captured out = Capture([&] { result = GetRtsState(fd, 1, &gBoard); });
    DebugMode = 0;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.err, kProgram == Program::Diag ? "GetRtsState (ret < 0) = true\n" : "");
    EXPECT_EQ(out.out, "");
}

}  // namespace
