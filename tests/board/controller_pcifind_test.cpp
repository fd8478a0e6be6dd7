// pciFind against the simulated driver: what is copied, which controllers are
// set up in each build, port tables, empty and failed enumerations, a driver
// that reports more controllers than the result holds, and the trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings_sim_fixture.h"

namespace {

// Every byte of the array starts as this value, so any byte pciFind writes shows up as a
// difference from the snapshot.
constexpr uint8_t kFill = 0xA5;

// The program's controller array with a record behind it that must never change.
struct GuardedArray {
    // kMaxControllers records, as the program's array; `behind` sits after them in the same
    // object, so a write past the last record lands in it.
    Controller c[kMaxControllers];
    Controller behind;
};
GuardedArray gArray;

class PciFindTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        // The snapshot is taken after the fill, so every comparison is against the filled state.
        memset(&gArray, kFill, sizeof(gArray));
        memcpy(&before_, &gArray, sizeof(gArray));
    }
    bool Untouched() const { return memcmp(&before_, &gArray, sizeof(gArray)) == 0; }
    bool EntryUntouched(int ctl, int port) const {
        // Compares one port window, for the windows a board does not have.
        return memcmp(&before_.c[ctl].portTable[port], &gArray.c[ctl].portTable[port], sizeof(PortWindow)) == 0;
    }
    int Find(Captured* out = nullptr) {
        int result = 0;
        // pciFind gets the bare array of records; it is given no size.
        Captured c = Capture([&] { result = pciFind(fd, gArray.c); });
        if (out) *out = c;
        return result;
    }
    GuardedArray before_;
};

void ExpectPortTable(const Controller& c, int ports) {
    for (int j = 0; j < ports; ++j) {
        SCOPED_TRACE(j);
        // Each ASIC's windows start 4096 apart and hold 16 ports. Port blocks are 64 apart from
        // the ASIC base, and port areas 128 apart from 1024 in. Port 16 therefore gets base + 4096
        // and base + 5120.
        uint32_t asic = c.base + 4096u * static_cast<uint32_t>(j / 16);
        EXPECT_EQ(c.portTable[j].portBlock, asic + 64u * static_cast<uint32_t>(j % 16));
        EXPECT_EQ(c.portTable[j].portArea, asic + 1024u + 128u * static_cast<uint32_t>(j % 16));
        EXPECT_EQ(c.portTable[j].port, j);
    }
}

// The first board has two ASICs, the second one; only the first carries the three driver values.
const char* kTwoBoards = R"([
    {"devID": "0x61", "bus": 3, "slot": 7, "irq": 9, "base": "0xfd000000", "physical_slot": 5,
     "driverValue": 77, "driverByte1": 33, "driverByte2": 44},
    {"devID": "0x43", "bus": 4, "slot": 8, "irq": 10, "base": "0xfd100000", "physical_slot": 2}])";

TEST_F(PciFindTest, CopiesWhatTheDriverReports) {
    Load(RackJson(kTwoBoards));
    ASSERT_EQ(Find(), 2);
    const Controller& a = gArray.c[0];
    EXPECT_EQ(a.devID, 0x61);
    EXPECT_EQ(a.bus, 3);
    EXPECT_EQ(a.slot, 7);
    EXPECT_EQ(a.irq, 9);
    EXPECT_EQ(a.base, 0xfd000000u);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.driverValue, 77);
    EXPECT_EQ(a.driverByte1, 33);
    EXPECT_EQ(a.driverByte2, 44);
    // The first board is flagged as having a second ASIC in every build, the second is not.
    EXPECT_EQ(a.has_2nd_asic, 1);
    const Controller& b = gArray.c[1];
    EXPECT_EQ(b.devID, 0x43);
    EXPECT_EQ(b.bus, 4);
    EXPECT_EQ(b.slot, 8);
    EXPECT_EQ(b.irq, 10);
    EXPECT_EQ(b.base, 0xfd100000u);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(b.has_2nd_asic, 0);
#if defined(TIDE_PROFILE_PROD)
    EXPECT_EQ(a.physical_slot, 5);
    EXPECT_EQ(b.physical_slot, 2);
#endif
    // The card-type slot is the program's, never the library's.
    int32_t filled;
    // Built the same way as the fill, so an unchanged card slot equals four fill bytes.
    memset(&filled, kFill, sizeof(filled));
    EXPECT_EQ(a.card, filled);
    EXPECT_EQ(b.card, filled);
    // Records past the count are not touched.
    for (int i = 2; i < kMaxControllers; ++i)
        EXPECT_EQ(memcmp(&gArray.c[i], &before_.c[i], sizeof(Controller)), 0) << i;
}

TEST_F(PciFindTest, SetsUpControllersAsTheBuildSays) {
    Load(RackJson(kTwoBoards));
    ASSERT_EQ(Find(), 2);
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_GE(trace.size(), 1u);
    EXPECT_EQ(trace[0].req, "ReqPciFind");
    // The first board has two ASICs: 453 set-up requests and 32 port windows.
    size_t expected = 1 + 453 + (kProgram == Program::Diag ? 229 : 0);
    ASSERT_EQ(trace.size(), expected);
    for (size_t i = 1; i < 454; ++i) ASSERT_EQ(trace[i].ctl, 0) << trace[i].text;
    EXPECT_EQ(trace[1].cmd, 35);
    EXPECT_EQ(trace[453].port, 31);
    ExpectPortTable(gArray.c[0], 32);
    const PortWindow& entry16 = gArray.c[0].portTable[16];
    EXPECT_EQ(entry16.portBlock, 0xfd000000u + 4096);
    EXPECT_EQ(entry16.portArea, 0xfd000000u + 5120);
    EXPECT_EQ(entry16.port, 16);

    if (kProgram == Program::Diag) {
        // Every board found is set up: the second with its 16 ports.
        for (size_t i = 454; i < trace.size(); ++i) ASSERT_EQ(trace[i].ctl, 1) << trace[i].text;
        EXPECT_EQ(trace.back().port, 15);
        ExpectPortTable(gArray.c[1], 16);
        // The second board has one ASIC, so its windows 16 to 31 keep the fill.
        for (int j = 16; j < 32; ++j) EXPECT_TRUE(EntryUntouched(1, j)) << j;
    } else {
        // Outside diag the second board is not set up, and its whole port table keeps the fill.
        for (int j = 0; j < 32; ++j) EXPECT_TRUE(EntryUntouched(1, j)) << j;
    }
}

TEST_F(PciFindTest, OneAsicBoardGetsSixteenWindows) {
    Load(RackJson(R"([{"devID": "0x43", "base": "0xfe800000"}])"));
    ASSERT_EQ(Find(), 1);
    EXPECT_EQ(gArray.c[0].has_2nd_asic, 0);
    EXPECT_EQ(SimTrace().size(), 1u + 229u);
    ExpectPortTable(gArray.c[0], 16);
    // Port 15: block at 15 × 64 = 960, area at 1024 + 15 × 128 = 2944.
    EXPECT_EQ(gArray.c[0].portTable[15].portBlock, 0xfe800000u + 960);
    EXPECT_EQ(gArray.c[0].portTable[15].portArea, 0xfe800000u + 1024 + 1920);
    for (int j = 16; j < 32; ++j) EXPECT_TRUE(EntryUntouched(0, j)) << j;
}

// tideprod takes the second-ASIC flag from the driver; the others from devID.
TEST_F(PciFindTest, SecondAsicFlagSource) {
    Load(RackJson(R"([{"devID": "0x41", "has_2nd_asic": 0}, {"devID": "0x43", "has_2nd_asic": 1},
                      {"devID": "0x61", "has_2nd_asic": 0}])"));
    ASSERT_EQ(Find(), 3);
    const bool fromDriver = kProgram == Program::Prod;
    // Outside tideprod, the flag follows devID: 0x41 and 0x61 get a second ASIC and 0x43 does not,
    // whatever the driver says.
    EXPECT_EQ(gArray.c[0].has_2nd_asic, fromDriver ? 0 : 1);
    EXPECT_EQ(gArray.c[1].has_2nd_asic, fromDriver ? 1 : 0);
    EXPECT_EQ(gArray.c[2].has_2nd_asic, fromDriver ? 0 : 1);
    if (fromDriver) {
        // The 0x41 board reported without a second ASIC is set up with 16 ports.
        EXPECT_EQ(SimTrace().size(), 1u + 229u);
        ExpectPortTable(gArray.c[0], 16);
        for (int j = 16; j < 32; ++j) EXPECT_TRUE(EntryUntouched(0, j)) << j;
    }
}

TEST_F(PciFindTest, EmptyFailedAndNegativeEnumerationsTouchNothing) {
    struct Case {
        const char* what;
        const char* fault;
        int result;
        const char* diagTrace;
    };
    // A count of zero or below, or a failed request, even one that filled the result, leaves the
    // array unchanged, sends no set-up, and returns -1 except for count 0; only diag prints the
    // found count.
    const Case kCases[] = {
        {"count 0", R"({"req": "ReqPciFind", "set": {"count": 0}})", 0, "pciFind: found 0 cards\n"},
        {"count -1", R"({"req": "ReqPciFind", "set": {"count": -1}})", -1, "pciFind: found -1 cards\n"},
        {"request fails", R"({"req": "ReqPciFind", "errno": "EIO"})", -1, ""},
        {"request fails after filling", R"({"req": "ReqPciFind", "errno": "ENODEV", "fill": true})", -1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Load(RackJson(kTwoBoards, std::string("[") + c.fault + "]"));
        DebugMode = 1;
        Captured out;
        int result = Find(&out);
        DebugMode = 0;
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(Untouched());
        EXPECT_EQ(SimTrace().size(), 1u);
        EXPECT_EQ(out.err, kProgram == Program::Diag ? c.diagTrace : "");
        EXPECT_EQ(out.out, "");
    }
}

// A driver that reports more controllers than the result and the program's
// array hold: exactly N are handled and N is returned, nothing beyond them is
// read or written.
TEST_F(PciFindTest, CountAboveTheArrayIsCappedAtItsSize) {
    std::string boards = "[";
    for (int i = 0; i < kMaxControllers; ++i) {
        if (i) boards += ", ";
        // The devIDs are given as decimal strings; the checks below expect the sim to report them
        // as 0x40 + i.
        boards += R"({"devID": ")" + std::to_string(0x40 + i) + R"("})";
    }
    boards += "]";
    Load(RackJson(boards, R"([{"req": "ReqPciFind", "set": {"count": 20}}])"));
    EXPECT_EQ(Find(), kMaxControllers);
    // Reporting 20 does not let pciFind write past its kMaxControllers records.
    EXPECT_EQ(memcmp(&gArray.behind, &before_.behind, sizeof(Controller)), 0);
    for (int i = 0; i < kMaxControllers; ++i) {
        EXPECT_EQ(gArray.c[i].devID, 0x40 + i);
        EXPECT_EQ(gArray.c[i].index, i);
    }
    std::vector<SimTraceLine> trace = SimTrace();
    ASSERT_FALSE(trace.empty());
    // The trace keeps the count the driver reported, 20, though only kMaxControllers are handled.
    EXPECT_EQ(trace[0].value, 20);
    // Only the boards that exist are set up.
    for (const SimTraceLine& line : trace) EXPECT_LT(line.ctl, kMaxControllers) << line.text;
}

// Only tidediag's build traces its enumeration (the others' silence is checked above).
#if defined(TIDE_PROFILE_DIAG)
TEST_F(PciFindTest, TidediagTraceOrder) {
    Load(RackJson(kTwoBoards));
    DebugMode = 1;
    Captured out;
    Find(&out);
    DebugMode = 0;
    std::vector<std::string> marks;
    size_t start = 0;
    while (start < out.err.size()) {
        size_t end = out.err.find('\n', start);
        // Each kept line includes its newline; the last line has none, and find's npos makes
        // substr take the rest.
        std::string line = out.err.substr(start, end - start + 1);
        // Only the enumeration and InitAsic start and end marks are kept, dropping the per-port
        // trace between them.
        if (line.rfind("pciFind", 0) == 0 || line.rfind("InitAsic", 0) == 0) marks.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::vector<std::string> expected = {
        "pciFind: found 2 cards\n",
        "pciFind: controller[0].devID = 0x61: 2 ASICs\n",
        "InitAsic Start\n",
        "InitAsic Done\n",
        "pciFind: controller[1].devID = 0x43: 1 ASICs\n",
        "InitAsic Start\n",
        "InitAsic Done\n",
    };
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(out.out, "");
}
#endif

TEST_F(PciFindTest, TideprodPrintsFiveLinesPerController) {
    Load(RackJson(kTwoBoards));
    DebugMode = 1;
    Captured out;
    Find(&out);
    DebugMode = 0;
    // Only tideprod prints controllers to stdout. Bench prints nothing at all, and diag's stderr
    // trace is checked in the diag-only test.
    if (kProgram != Program::Prod) {
        EXPECT_EQ(out.out, "");
        if (kProgram == Program::Bench) {
            EXPECT_EQ(out.err, "");
        }
        return;
    }
    EXPECT_EQ(out.out,
              "pciFind: controller[0].devID = 0x61 \n"
              "               physical_slot = 5 \n"
              "                has_2nd_asic = 1 \n"
              "                       index = 0 \n"
              "                         bus = 0x03 \n"
              "pciFind: controller[1].devID = 0x43 \n"
              "               physical_slot = 2 \n"
              "                has_2nd_asic = 0 \n"
              "                       index = 1 \n"
              "                         bus = 0x04 \n");
    EXPECT_EQ(out.err, "");
}

// Without debug mode no build prints anything during enumeration and set-up.
TEST_F(PciFindTest, NoTraceWithoutDebugMode) {
    Load(RackJson(kTwoBoards));
    Captured out;
    EXPECT_EQ(Find(&out), 2);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
}

}  // namespace
