// The ASIC MEMORY test of the real program on the simulator's register
// windows. What a run wrote stays in the window, so the next run's "ucode"
// dump shows the bytes of the pattern before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

const char* const kPatternPrompt = " Enter number of pattern [0]: ";
const char* const kPassesPrompt = " Enter number of passes (0 == run forever) [256]: ";
const char* const kSeedPrompt = " Enter pattern seed value [0]: ";
const char* const kHexPrompt = " Enter up to 16 hex byte values separated by spaces\n  > ";

// Runs one ASIC MEMORY cycle with these answers (after the pattern) and waits
// for the quit question; returns what the cycle printed. Enter then starts the
// next cycle.
std::string MemoryCycle(BenchRun& run, const std::string& pattern, const std::vector<std::string>& more,
                        const std::string& passes) {
    size_t from = run.Out().size();
    EXPECT_TRUE(run.Choose(7));
    EXPECT_TRUE(run.Answer(kPatternPrompt, pattern));
    const char* prompt = pattern == "6" ? kSeedPrompt : kHexPrompt;
    for (const std::string& answer : more) EXPECT_TRUE(run.Answer(prompt, answer));
    EXPECT_TRUE(run.Answer(kPassesPrompt, passes));
    EXPECT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    return run.Out().substr(from);
}

// The 2048 bytes of the "ucode" dump a cycle printed.
std::vector<int> Dump(const std::string& cycle) {
    std::vector<int> bytes;
    size_t at = cycle.find("ucode [2048]:");
    if (at == std::string::npos) return bytes;
    at = cycle.find('\n', at);
    for (int line = 0; line < 128 && at != std::string::npos; ++line) {
        size_t end = cycle.find('\n', at + 1);
        std::string text = cycle.substr(at + 1, end - at - 1);  // "0000: 00 01 ..."
        for (size_t i = 5; i + 3 <= text.size(); i += 3)
            bytes.push_back(static_cast<int>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
        at = end;
    }
    return bytes;
}

TEST(BenchAsicMemoryTest, AutoRunsEveryStepInOrderOnATwoAsicCard) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x41}}));
    ASSERT_TRUE(run.Start());
    std::string cycle = MemoryCycle(run, "", {}, "1");
    std::string steps;
    for (int pattern = 1; pattern <= 7; ++pattern)
        for (int asic = 0; asic < 2; ++asic)
            steps += "pass 1 pattern " + std::to_string(pattern) + " asic " + std::to_string(asic) + "  OK\n";
    EXPECT_NE(cycle.find(" Starting test: pattern=0, seed=0, numPasses=1\n"), std::string::npos) << cycle;
    EXPECT_NE(cycle.find("\n" + steps + "\n 0 - passed\n\n\n Enter 'Q'"), std::string::npos) << cycle;
    std::vector<TraceRequest> module;
    for (const TraceRequest& r : run.Trace())
        if (r.req == "ReqAsicMemTest") module.push_back(r);
    ASSERT_EQ(module.size(), 2u);
    for (const TraceRequest& r : module) {
        EXPECT_EQ(r.Get("asic"), "1");
        EXPECT_EQ(r.Get("form"), "module");
    }
    EXPECT_TRUE(run.Quit());
}

// Each row's bytes show in the dump of the cycle after it.
TEST(BenchAsicMemoryTest, PatternsWriteTheirBytes) {
    struct Case {
        std::string pattern;
        std::vector<std::string> more;
        std::string passes;
        std::string line;  // a line of the next cycle's dump
    };
    const Case cases[] = {
        {"1", {}, "1", "\n0000: aa 55 aa 55 aa 55 aa 55 aa 55 aa 55 aa 55 aa 55\n"},
        {"1", {}, "2", "\n0000: 55 aa 55 aa 55 aa 55 aa 55 aa 55 aa 55 aa 55 aa\n"},
        {"3", {}, "1", "\n0000: 02 04 08 10 20 40 80 01 02 04 08 10 20 40 80 01\n"},
        {"5", {}, "1", "\n00f0: f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff 01\n"},
        {"5", {}, "2", "\n00f0: f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff 00 02\n"},
        {"8", {"01 02 03"}, "1", "\n0000: 02 03 01 02 03 01 02 03 01 02 03 01 02 03 01 02\n"},
    };
    BenchRun run;
    run.WriteRack(E2eRack({{0x43}}));
    ASSERT_TRUE(run.Start());
    // Each cycle's dump shows the row before it.
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " x" + c.passes);
        std::string cycle = MemoryCycle(run, c.pattern, c.more, c.passes);
        run.pty.TypeLine("");
        if (!previous.empty()) {
            EXPECT_NE(cycle.find(previous), std::string::npos) << cycle;
        }
        previous = c.line;
        EXPECT_EQ(cycle.find("FAIL"), std::string::npos);
    }
    std::string last = MemoryCycle(run, "1", {}, "1");
    EXPECT_NE(last.find(previous), std::string::npos) << last;
    EXPECT_TRUE(run.Quit());
}

TEST(BenchAsicMemoryTest, PatternNineIsRefused) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x43}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(7));
    ASSERT_TRUE(run.Answer(kPatternPrompt, "9"));
    ASSERT_TRUE(run.Answer("Please enter a number 0-8 [0]: ", "2"));
    ASSERT_TRUE(run.Answer(kPassesPrompt, "1"));
    ASSERT_TRUE(run.WaitFor(" Starting test: pattern=2, seed=0, numPasses=1\n")) << run.Out();
    ASSERT_TRUE(run.WaitFor("pass 1 pattern 2 asic 0  OK\n"));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt));
    EXPECT_TRUE(run.Quit());
}

// The same seed writes the same bytes: the generator's sequence from that seed.
TEST(BenchAsicMemoryTest, SeedRepeatsThePseudoRandomBytes) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x43}}));
    ASSERT_TRUE(run.Start());
    MemoryCycle(run, "6", {"42"}, "1");
    run.pty.TypeLine("");
    std::string second = MemoryCycle(run, "6", {"42"}, "1");
    run.pty.TypeLine("");
    std::string third = MemoryCycle(run, "1", {}, "1");
    EXPECT_NE(second.find(" Starting test: pattern=6, seed=42, numPasses=1\n"), std::string::npos);
    std::vector<int> first = Dump(second), again = Dump(third);
    ASSERT_EQ(first.size(), 2048u) << second;
    EXPECT_EQ(first, again);
    srand(42);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], rand() & 0xff) << "offset " << i;
    EXPECT_TRUE(run.Quit());
}

}  // namespace
