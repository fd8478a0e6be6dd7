// InternalMemoryTest on the simulator: the full form in tidediag, the short
// form in tideprod.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel_commands.h"
#include "data_sim.h"
#include "memory_test.h"

namespace {

using namespace datatest;

constexpr bool kFull = kProfile.memoryTest == MemoryTestForm::Full;

// The 64 patterns one ASIC receives, generator seeded with 0 first.
std::vector<std::vector<uint8_t>> ExpectedPatterns() {
    std::vector<std::vector<uint8_t>> out;
    srand(0);
    for (int p = 0; p < 8; ++p) {
        for (int k = 0; k < 8; ++k) {
            std::vector<uint8_t> bytes(2048);
            for (int j = 0; j < 2048; ++j) {
                const int walk = 1 << ((p + j) % 8);
                const int values[7] = {0x00, 0xFF, 0x55, 0xAA, walk, 0xFF & ~walk, (p + j) % 255};
                bytes[static_cast<size_t>(j)] =
                    static_cast<uint8_t>(k < 7 ? values[k] : (rand() & 0xFF));
            }
            out.push_back(bytes);
        }
    }
    return out;
}

AsicMemTestPatternRequest RecordOf(const SimTraceLine& line) {
    AsicMemTestPatternRequest req;
    memset(&req, 0x5A, sizeof(req));
    std::vector<uint8_t> raw = RawBytes(line);
    EXPECT_EQ(raw.size(), sizeof(req));
    if (raw.size() == sizeof(req)) memcpy(&req, raw.data(), sizeof(req));
    return req;
}

int RunMemoryTest(Controller* c, std::string* out) {
    int result = -1;
    *out = StdoutOf([&] { result = InternalMemoryTest(DeviceFd(), c); });
    return result;
}

// The requests of one ASIC in the full form: receive processors of ports 0-15
// stopped, `tests` memory requests, flow control set up, processors restarted.
std::vector<std::string> FullAsicSequence(int asic, int tests) {
    std::vector<std::string> seq;
    for (int p = 0; p < 16; ++p) seq.push_back("cmd7 port" + std::to_string(p));
    for (int i = 0; i < tests; ++i) seq.push_back("memtest asic" + std::to_string(asic));
    seq.push_back("initflow");
    for (int p = 0; p < 16; ++p) seq.push_back("cmd6 port" + std::to_string(p));
    return seq;
}

std::vector<std::string> ShortAsicSequence(int asic, int tests) {
    return std::vector<std::string>(static_cast<size_t>(tests), "memtest asic" + std::to_string(asic));
}

std::vector<std::string> Sequence(const std::vector<SimTraceLine>& trace) {
    std::vector<std::string> seq;
    for (const SimTraceLine& line : trace) {
        if (line.req == "ReqChannelCommand")
            seq.push_back("cmd" + std::to_string(line.cmd) + " port" + std::to_string(line.port));
        else if (line.req == "ReqAsicMemTest")
            seq.push_back("memtest asic" + Extra(line, "asic"));
        else if (line.req == "ReqInitFlowControl")
            seq.push_back("initflow");
        else
            seq.push_back(line.req);
    }
    return seq;
}

std::vector<std::string> AsicSequence(int asic, int tests) {
    return kFull ? FullAsicSequence(asic, tests) : ShortAsicSequence(asic, tests);
}

std::string AsicLines(int asic, int dots, bool pass) {
    if (!kFull) return "";
    return "ASIC " + std::to_string(asic) + " " + std::string(static_cast<size_t>(dots), '.') +
           (pass ? " PASS\n" : " FAIL\n");
}

TEST(MemorySelfTest, PassingAsicGetsSixtyFourPatterns) {
    Controller* c = StartBoard(OneBoardRack(0x43, false), false);
    std::string out;
    EXPECT_EQ(RunMemoryTest(c, &out), 0);
    EXPECT_EQ(out, kFull ? "Internal memory test\n" + AsicLines(1, 64, true) : "");

    std::vector<SimTraceLine> trace = SimTrace();
    EXPECT_EQ(Sequence(trace), AsicSequence(0, 64));

    auto tests = TraceOf(trace, "ReqAsicMemTest");
    ASSERT_EQ(tests.size(), 64u);
    auto expected = ExpectedPatterns();
    for (size_t i = 0; i < tests.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pass " << i / 8 << " pattern " << i % 8);
        EXPECT_EQ(ExtraInt(tests[i], "code"), 0x8e4c3016LL);
        AsicMemTestPatternRequest sent = RecordOf(tests[i]);
        EXPECT_EQ(sent.asic, 0);
        EXPECT_EQ(sent.failCount, 0);
        EXPECT_EQ(sent.controller, ControllerAddress(c));
        EXPECT_EQ(memcmp(sent.pattern, expected[i].data(), 2048), 0);
    }
}

TEST(MemorySelfTest, PacingFollowsTheForm) {
    Controller* c = StartBoard(OneBoardRack(0x43, false), false);
    // The short form is checked from above, on a slow clock: the requests of a
    // busy host that is slow to run the thread then add a twentieth of the
    // delay, so the bound leaves them 6 s of host time.
    const double speed = kFull ? SimSpeed() : 0.05;
    SimSpeedScope clock(speed);
    std::string out;
    EXPECT_EQ(RunMemoryTest(c, &out), 0);
    auto tests = TraceOf(SimTrace(), "ReqAsicMemTest");
    ASSERT_EQ(tests.size(), 64u);
    if (kFull) {
        for (size_t i = 1; i < tests.size(); ++i)
            EXPECT_GE(tests[i].timeUs - tests[i - 1].timeUs, 10000) << i;
    } else {
        // Back to back: well under the 10 ms per request of the paced form.
        EXPECT_LT(tests.back().timeUs - tests.front().timeUs, 64 * 10000 / 2);
    }
}

TEST(MemorySelfTest, FailingFirstAsicStillTestsTheSecond) {
    Controller* c = StartBoard(OneBoardRack(0x61, true, R"("memTest": {"badOffsets": [5], "asic": 0})"), true);
    std::string out;
    EXPECT_EQ(RunMemoryTest(c, &out), 1);
    EXPECT_EQ(out, kFull ? "Internal memory test\n" + AsicLines(1, 1, false) + AsicLines(2, 64, true) : "");

    std::vector<SimTraceLine> trace = SimTrace();
    std::vector<std::string> expected = AsicSequence(0, 1);
    std::vector<std::string> second = AsicSequence(1, 64);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Sequence(trace), expected);

    // The generator is seeded again for the second ASIC: its patterns start over.
    auto tests = TraceOf(trace, "ReqAsicMemTest");
    ASSERT_EQ(tests.size(), 65u);
    auto patterns = ExpectedPatterns();
    for (size_t i = 1; i < tests.size(); ++i) {
        AsicMemTestPatternRequest sent = RecordOf(tests[i]);
        ASSERT_EQ(sent.asic, 1);
        ASSERT_EQ(memcmp(sent.pattern, patterns[i - 1].data(), 2048), 0) << i;
    }
}

TEST(MemorySelfTest, DriverErrorsAndReportsCountAsFailures) {
    struct Case {
        const char* fault;
        int requests;
    };
    const Case cases[] = {
        {R"({"req": "ReqAsicMemTest", "errno": "EIO"})", 1},
        {R"({"req": "ReqAsicMemTest", "nth": 3, "errno": "EIO"})", 3},
        {R"({"req": "ReqAsicMemTest", "nth": 5, "result": 1})", 5},
        {R"({"req": "ReqAsicMemTest", "nth": 64, "set": {"failCount": 150}})", 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Controller* c = StartBoard(OneBoardRack(0x43, false, std::string(R"("faults": [)") + k.fault + "]"), false);
        std::string out;
        EXPECT_EQ(RunMemoryTest(c, &out), 1);
        EXPECT_EQ(out, kFull ? "Internal memory test\n" + AsicLines(1, k.requests, false) : "");
        EXPECT_EQ(Sequence(SimTrace()), AsicSequence(0, k.requests));
    }
}

TEST(MemorySelfTest, EachAsicIsJudgedByItsOwnRequests) {
    // The first ASIC fails its last request; the failure count the driver left
    // in the record is not sent again and does not decide the second ASIC.
    Controller* c = StartBoard(
        OneBoardRack(0x61, true, R"("faults": [{"req": "ReqAsicMemTest", "nth": 64, "set": {"failCount": 150}}])"),
        true);
    std::string out;
    EXPECT_EQ(RunMemoryTest(c, &out), 1);
    EXPECT_EQ(out, kFull ? "Internal memory test\n" + AsicLines(1, 64, false) + AsicLines(2, 64, true) : "");
    auto tests = TraceOf(SimTrace(), "ReqAsicMemTest");
    ASSERT_EQ(tests.size(), 128u);
    EXPECT_EQ(ExtraInt(tests[63], "failCount"), 150);
    EXPECT_EQ(RecordOf(tests[64]).failCount, 0);
    EXPECT_EQ(RecordOf(tests[64]).asic, 1);
}

}  // namespace
