// The ASIC memory test over test-owned windows (so that a faulty cell can be
// stood in through the test's read-back seam), and the driver's module test on
// the simulator.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asic_memory_test.h"
#include "bench_sim_fixture.h"
#include "board_trace.h"
#include "stdio_script.h"
#include "register_window.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char* const kQuestion = " Enter 'Q' to Quit, Enter to continue: ";

// The ports' areas of a window, counted here from the window's start and not
// through the program's own constant: offsets 1024 to 3071.
constexpr int kAreaStart = 1024;
constexpr int kAreaEnd = 3072;
constexpr int kWindowBytes = 4096;
// What the test windows hold before a run: no pattern writes it at offset 0,
// and the memory test must leave it everywhere outside the areas.
constexpr uint8_t kUntouched = 0xEE;

// The area offset whose bit 0 the faulty cell holds at 1, in window 0 only.
constexpr int kStuckOffset = 5;
volatile uint8_t* StuckCell = nullptr;

uint8_t ReadWithStuckBit(const volatile void* address) {
    uint8_t value = ReadRegByte(address);
    return address == StuckCell ? static_cast<uint8_t>(value | 0x01) : value;
}

long long VirtualNowUs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The virtual times at which the read-back reached the first and the last
// byte of a window's areas, in the order read.
struct ReadBackMark {
    bool first;
    long long us;
};
std::vector<ReadBackMark> ReadBackMarks;

uint8_t ReadMarkingTheEnds(const volatile void* address) {
    for (volatile uint8_t* window : orbelPtr) {
        if (window == nullptr) continue;
        if (address == window + kAreaStart) ReadBackMarks.push_back({true, VirtualNowUs()});
        if (address == window + kAreaEnd - 1) ReadBackMarks.push_back({false, VirtualNowUs()});
    }
    return ReadRegByte(address);
}

class AsicMemoryTest : public BenchSimTest {
protected:
    void SetUp() override {
        BenchSimTest::SetUp();
        Load(RackOf({{0x41}}));
        windows_[0].assign(kWindowBytes, kUntouched);
        windows_[1].assign(kWindowBytes, kUntouched);
        orbelPtr[0] = windows_[0].data();
        orbelPtr[1] = windows_[1].data();
        AsicMemoryReadByte = ReadRegByte;
        DebugTrace = 0;
        ArmExitGuard(true);
    }
    void TearDown() override {
        ArmExitGuard(false);
        orbelPtr[0] = orbelPtr[1] = nullptr;
        AsicMemoryReadByte = ReadRegByte;
        StuckCell = nullptr;
        ReadBackMarks.clear();
        DebugTrace = 0;
        BenchSimTest::TearDown();
    }

    void StickBit() {
        StuckCell = orbelPtr[0] + kAreaStart + kStuckOffset;
        AsicMemoryReadByte = ReadWithStuckBit;
    }

    std::string Run(const std::string& input) {
        ScriptStdin(input);
        CaptureStdout();
        RunAsicMemoryTest(DeviceFd, &Controllers[0]);
        return GetCapturedStdout();
    }

    static std::vector<SimTraceLine> ModuleRequests() { return Requests("ReqAsicMemTest"); }

    const uint8_t* Area(int k) const { return windows_[k].data() + kAreaStart; }

    std::vector<uint8_t> windows_[2];
};

// The step lines of one pattern over `passes` passes on two windows, where
// window 0 holds the stuck bit: `wrote[p]` is what pass p + 1 writes at the
// stuck offset.
std::string StuckBitSteps(int pattern, const std::vector<int>& wrote) {
    std::string out;
    char text[200];
    for (size_t p = 0; p < wrote.size(); ++p) {
        int pass = static_cast<int>(p) + 1;
        snprintf(text, sizeof text, "pass %d pattern %d asic 0  ", pass, pattern);
        out += text;
        int w = wrote[p];
        if (w & 1) {
            out += "OK\n";
        } else {
            auto bits = [](int b) {
                std::string s;
                for (int i = 7; i >= 0; --i) s += (b >> i) & 1 ? '1' : '0';
                return s;
            };
            snprintf(text, sizeof text, "\noffset 0x0005 wrote: 0x%02x (%s)\n               read: 0x%02x (%s)\n", w,
                     bits(w).c_str(), w | 1, bits(w | 1).c_str());
            out += text;
            out += kQuestion;
        }
        snprintf(text, sizeof text, "pass %d pattern %d asic 1  OK\n", pass, pattern);
        out += text;
    }
    return out;
}

TEST_F(AsicMemoryTest, PatternBytes) {
    const uint8_t user[3] = {0x01, 0x02, 0x03};
    struct Case {
        int pattern;
        long long pass;
        std::vector<std::pair<int, int>> bytes;  // offset, byte
    };
    const Case cases[] = {
        {kMem55AA, 1, {{0, 0xaa}, {1, 0x55}, {2, 0xaa}, {2047, 0x55}}},
        {kMem55AA, 2, {{0, 0x55}, {1, 0xaa}}},
        {kMem00FF, 1, {{0, 0xff}, {1, 0x00}, {2047, 0x00}}},
        {kMemWalkingOnes, 1,
         {{0, 0x02}, {1, 0x04}, {2, 0x08}, {3, 0x10}, {4, 0x20}, {5, 0x40}, {6, 0x80}, {7, 0x01}, {8, 0x02}}},
        {kMemWalkingZeros, 1, {{0, 0xfd}, {6, 0x7f}, {7, 0xfe}}},
        {kMemIncrementing, 1, {{0, 0x01}, {1, 0x02}, {254, 0xff}, {255, 0x01}, {509, 0xff}, {510, 0x01}}},
        {kMemIncrementing, 2, {{0, 0x02}, {253, 0xff}, {254, 0x00}, {255, 0x02}}},
        {kMemUserBytes, 1, {{0, 0x02}, {1, 0x03}, {2, 0x01}, {3, 0x02}, {4, 0x03}, {5, 0x01}}},
        {kMemUserBytes, 2, {{0, 0x03}, {1, 0x01}, {2, 0x02}}},
        // A pass count far beyond the int range still gives the pattern.
        {kMem55AA, 4294967297LL, {{0, 0xaa}, {1, 0x55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " pass " << c.pass);
        uint8_t buffer[kPortAreaBytes];
        FillAsicMemoryPattern(c.pattern, c.pass, user, 3, buffer);
        for (auto [offset, byte] : c.bytes) EXPECT_EQ(buffer[offset], byte) << "offset " << offset;
    }
}

TEST_F(AsicMemoryTest, StuckBitShowsInEveryStepThatWritesTheOtherValue) {
    struct Case {
        int pattern;
        std::vector<int> wrote;  // byte at offset 5 in passes 1 and 2
    };
    const Case cases[] = {
        {kMem55AA, {0x55, 0xaa}},       {kMem00FF, {0x00, 0xff}},         {kMemWalkingOnes, {0x40, 0x80}},
        {kMemWalkingZeros, {0xbf, 0x7f}}, {kMemIncrementing, {0x06, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern);
        CardStatsTable[0].failed = 0;
        StickBit();
        std::string out = Run(std::to_string(c.pattern) + "\n2\n\n\n\n");
        std::string steps = StuckBitSteps(c.pattern, c.wrote);
        ASSERT_GE(out.size(), steps.size()) << out;
        EXPECT_EQ(out.substr(out.size() - steps.size()), steps) << out;
        bool fails = (c.wrote[0] & 1) == 0 || (c.wrote[1] & 1) == 0;
        EXPECT_EQ(CardStatsTable[0].failed, fails ? -1 : 0);
    }
}

TEST_F(AsicMemoryTest, AnswerAfterAFailedStep) {
    struct Case {
        const char* answer;
        bool quits;
    };
    const Case cases[] = {{"q", true}, {"Q", true}, {"qq", false}, {"", false}, {"x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        StickBit();
        // Pattern 2 writes 00 at the stuck offset in pass 1 only.
        std::string out = Run(std::string("2\n2\n") + c.answer + "\n");
        EXPECT_NE(out.find(std::string("pass 1 pattern 2 asic 0  \noffset 0x0005")), std::string::npos) << out;
        bool goesOn = out.find("pass 1 pattern 2 asic 1  OK\npass 2 pattern 2 asic 0  OK\n"
                               "pass 2 pattern 2 asic 1  OK\n") != std::string::npos;
        EXPECT_EQ(goesOn, !c.quits) << out;
        if (c.quits) {
            EXPECT_EQ(out.substr(out.size() - strlen(kQuestion)), kQuestion);
        }
    }
}

TEST_F(AsicMemoryTest, AutoRunsEveryPatternOnBothWindowsWithoutSeeding) {
    srand(7);
    std::vector<uint8_t> expected(kPortAreaBytes);
    for (uint8_t& b : expected) b = static_cast<uint8_t>(rand() & 0xff);
    srand(7);
    std::string out = Run("\n1\n");
    std::string steps;
    for (int pattern = 1; pattern <= 7; ++pattern)
        for (int k = 0; k < 2; ++k)
            steps += "pass 1 pattern " + std::to_string(pattern) + " asic " + std::to_string(k) + "  OK\n";
    ASSERT_GE(out.size(), steps.size());
    EXPECT_EQ(out.substr(out.size() - steps.size()), steps) << out;
    EXPECT_NE(out.find(" Starting test: pattern=0, seed=0, numPasses=1\n"), std::string::npos);
    // Pattern 6 went on with the sequence as it stood.
    EXPECT_EQ(memcmp(Area(0), expected.data(), kPortAreaBytes), 0);
    std::vector<SimTraceLine> module = ModuleRequests();
    ASSERT_EQ(module.size(), 2u);
    for (const SimTraceLine& r : module) {
        EXPECT_EQ(r.extra.at("asic"), "1");  // the card's flag, not the window
        EXPECT_EQ(r.extra.at("form"), "module");
    }
}

TEST_F(AsicMemoryTest, SeedRepeatsThePseudoRandomBytes) {
    std::vector<uint8_t> expected(2 * kPortAreaBytes);
    srand(1234);
    for (uint8_t& b : expected) b = static_cast<uint8_t>(rand() & 0xff);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        srand(99);  // whatever state the generator is in, the seed restarts it
        std::string out = Run("6\n1234\n1\n");
        EXPECT_NE(out.find(" Enter pattern seed value [0]: "), std::string::npos);
        EXPECT_NE(out.find(" Starting test: pattern=6, seed=1234, numPasses=1\n"), std::string::npos);
        EXPECT_EQ(memcmp(Area(0), expected.data(), kPortAreaBytes), 0);
        EXPECT_EQ(memcmp(Area(1), expected.data() + kPortAreaBytes, kPortAreaBytes), 0);
    }
}

TEST_F(AsicMemoryTest, UserBytesPrompt) {
    struct Case {
        const char* what;
        std::string lines;      // answers to the hex prompt
        int prompts;            // times the prompt is shown
        std::vector<uint8_t> start;  // first bytes of pass 1 in window 0
    };
    const Case cases[] = {
        {"three bytes", "01 02 03\n", 1, {0x02, 0x03, 0x01, 0x02, 0x03, 0x01}},
        {"no hex at first", "zz yy\n\n12 qq 34\n", 3, {0x12, 0x12, 0x12}},
        {"more than sixteen", "0 1 2 3 4 5 6 7 8 9 a b c d e f 10 11\n", 1, {0x01, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = Run("8\n" + c.lines + "1\n");
        EXPECT_EQ(CountOf(out, " Enter up to 16 hex byte values separated by spaces\n  > "), c.prompts);
        EXPECT_EQ(memcmp(Area(0), c.start.data(), c.start.size()), 0);
    }
    // Sixteen bytes repeat with period 16: byte 15 of pass 1 is user byte 0.
    EXPECT_EQ(Area(0)[15], 0x00);
}

TEST_F(AsicMemoryTest, UcodeDumpShowsWindowZeroBeforeTheFirstPass) {
    for (int off = 0; off < kPortAreaBytes; ++off) windows_[0][kAreaStart + off] = static_cast<uint8_t>(off);
    std::string out = Run("1\n1\n");
    std::string head = " Starting test: pattern=1, seed=0, numPasses=1\nucode [2048]:\n0000: 00 01 02 03 04 05 06 07 08 "
                       "09 0a 0b 0c 0d 0e 0f\n0010: 10 11";
    EXPECT_NE(out.find(head), std::string::npos) << out.substr(0, 600);
    EXPECT_NE(out.find("\n07f0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\npass 1 pattern 1 asic 0  OK\n"),
              std::string::npos);
    EXPECT_EQ(CountOf(out, "ucode"), 1);
}

// Pattern 1 in pass 1 writes aa 55 aa 55 ... over offsets 1024 to 3071 of
// both windows; the port blocks below and the rest of the window above keep
// what they held.
TEST_F(AsicMemoryTest, WritesThePortAreasOfEachWindowAndNothingElse) {
    Run("1\n1\n");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "window " << k);
        for (int at = 0; at < kWindowBytes; ++at) {
            const bool inArea = at >= kAreaStart && at < kAreaEnd;
            const int want = !inArea ? kUntouched : (at - kAreaStart) % 2 == 0 ? 0xaa : 0x55;
            ASSERT_EQ(windows_[k][at], want) << "window offset " << at;
        }
    }
}

// Each step reads its window back at least 20 ms after its writes: after the
// run's start for the first step, after the previous step's read-back for the
// others (between them lie only that step's writes and its pause). On a slow
// clock, so that a busy host cannot stretch a missing pause to that length.
TEST_F(AsicMemoryTest, PausesBetweenTheWritesAndTheReadBack) {
    SimSpeedScope slow(1);
    AsicMemoryReadByte = ReadMarkingTheEnds;
    const long long startUs = VirtualNowUs();
    std::string out = Run("2\n2\n");
    EXPECT_EQ(CountOf(out, "  OK\n"), 4) << out;
    ASSERT_EQ(ReadBackMarks.size(), 8u);  // two passes on two windows
    long long before = startUs;
    for (size_t i = 0; i < ReadBackMarks.size(); i += 2) {
        SCOPED_TRACE(testing::Message() << "step " << i / 2);
        ASSERT_TRUE(ReadBackMarks[i].first);
        ASSERT_FALSE(ReadBackMarks[i + 1].first);
        EXPECT_GE(ReadBackMarks[i].us - before, 20000);
        before = ReadBackMarks[i + 1].us;
    }
}

TEST_F(AsicMemoryTest, NoWindowMapped) {
    struct Case {
        const char* passes;
        bool message;
    };
    const Case cases[] = {{"0", true}, {"3", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        orbelPtr[0] = orbelPtr[1] = nullptr;
        std::string out = Run(std::string("0\n") + c.passes + "\n");
        EXPECT_EQ(out.find("ucode"), std::string::npos);
        EXPECT_EQ(out.find("pass "), std::string::npos);
        EXPECT_EQ(out.find("No ASIC register window is mapped") != std::string::npos, c.message) << out;
        EXPECT_TRUE(ModuleRequests().empty());
    }
}

TEST_F(AsicMemoryTest, OneAsicCardTestsWindowZeroOnly) {
    Load(RackOf({{0x43}}));
    orbelPtr[1] = nullptr;
    std::string out = Run("7\n2\n");
    EXPECT_EQ(out.substr(out.find("pass 1")), "pass 1 pattern 7 asic 0  OK\npass 2 pattern 7 asic 0  OK\n");
    std::vector<SimTraceLine> module = ModuleRequests();
    ASSERT_EQ(module.size(), 2u);
    for (const SimTraceLine& r : module) EXPECT_EQ(r.extra.at("asic"), "0");
}

TEST_F(AsicMemoryTest, FailedModuleTestAsksAfterEachWindow) {
    Load(RackOf({{0x41, R"(, "memTest": {"badOffsets": [5]})"}}));
    std::string out = Run("7\n1\n\n\n");
    EXPECT_EQ(CountOf(out, "\nfailed module built-in test\n Enter 'Q' to Quit, Enter to continue: "), 2)
        << out;
    EXPECT_NE(out.find("pass 1 pattern 7 asic 1  \n offset "), std::string::npos) << out;
    EXPECT_EQ(CardStatsTable[0].failed, -1);
}

// ModuleBuiltInTest on its own: what it sends, prints and returns.
TEST_F(AsicMemoryTest, ModuleBuiltInTestResults) {
    struct Case {
        const char* what;
        std::string board;  // the two-ASIC board's further keys
        int result;       // expected; 1000 = the traced failCount, positive
        int lines;        // failure lines; -1 = as many as the result
    };
    const Case cases[] = {
        {"passes", "", 0, 0},
        {"request fails", R"(, "faults": [{"req": "ReqAsicMemTest", "errno": "EIO"}])", -1, 0},
        {"bad cells", R"(, "memTest": {"badOffsets": [5, 300]})", 1000, -1},
        {"count beyond the record", R"(, "faults": [{"req": "ReqAsicMemTest", "set": {"failCount": 150}}])", 150, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x41, c.board}}));
        CaptureStdout();
        int result = ModuleBuiltInTest(DeviceFd, &Controllers[0]);
        std::string out = GetCapturedStdout();
        std::vector<SimTraceLine> module = ModuleRequests();
        ASSERT_EQ(module.size(), 1u);
        EXPECT_EQ(module[0].extra.at("asic"), "1");
        EXPECT_EQ(module[0].extra.at("form"), "module");
        int expected = c.result == 1000 ? atoi(module[0].extra.at("failCount").c_str()) : c.result;
        EXPECT_EQ(result, expected);
        int lines = c.lines < 0 ? std::min(expected, 100) : c.lines;
        EXPECT_EQ(CountOf(out, " offset "), lines) << out;
        if (lines == 0) EXPECT_EQ(out, "");
        else EXPECT_EQ(out.substr(0, 9), "\n offset ");
    }
    // A bad cell of the first ASIC's area at offset 5 is window offset 0x405.
    Load(RackOf({{0x41, R"(, "memTest": {"badOffsets": [5], "asic": 0})"}}));
    CaptureStdout();
    ModuleBuiltInTest(DeviceFd, &Controllers[0]);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(" offset 0405: wrote 55 read aa\n"), std::string::npos) << out;
}

TEST_F(AsicMemoryTest, ModuleBuiltInTestTraceLines) {
    Controllers[0].card = 1;
    DebugTrace = 1;
    CaptureStdout();
    ModuleBuiltInTest(DeviceFd, &Controllers[0]);
    std::string out = GetCapturedStdout();
    char expected[300];
    snprintf(expected, sizeof expected,
             "\n\n****** MEMORY TEST FOR CARD ******\nDEVID = 65\nSLOT = %d\n2ND ASIC = 1\nCARD = 1\nINDEX = 0\n",
             Controllers[0].slot);
    EXPECT_EQ(out, expected);
}

}  // namespace
