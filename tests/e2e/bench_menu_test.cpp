// The test menu: the questions each test asks, the single-card rule, the quit
// question, thread creation failures and the per-cycle failure log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

// Matched whole, so that its end position marks where the chosen test's own output begins;
// `QuestionsOfEachTest` counts prompts only after it.
const char* const kMenu =
    "\n Tidewarden Bench Test v2.10\n\n\n"
    "  0 - IO\n  1 - ASIC\n  2 - SHOW EEPROM\n  3 - CLEAR EEPROM\n  4 - WRITE EEPROM\n  5 - INTERRUPTS\n"
    "  6 - SINGLE PORT LOOPBACK\n  7 - ASIC MEMORY\n\n\n Enter number of the desired test: ";
// The mode menu with its banner; tests 0 and 1 wait for this whole screen, while other tests wait
// only for `kModePrompt`.
const char* const kModeMenu =
    "\n Tidewarden Bench Test v2.10\n\n\n  0 - RS232\n  1 - RS422\n  2 - RS485\n\n\n Enter number of desired mode: ";
// Matched verbatim as printed; only the IO test shows it, between the screen clears and its
// seconds question.
const char* const kKeyScreen =
    "\n Tidewarden Bench Test v2.10\n\n\n During test, press\n\n    'S' to stop test\n     D' to toggle DTR\n"
    "     R' to toggle RTS\n\n";
// Test 6 prints this when the rack holds more than one card, then still reports every card as
// passed.
const char* const kSingleCardOnly = "This test can only be done on a single card\n";

// Each test's questions between its number and its run, on two cards.
TEST(BenchMenuTest, QuestionsOfEachTest) {
    // The questions are answered in order, and each answer is typed only after its prompt appears,
    // so a missing or reordered question fails `Answer`.
    struct Case {
        int test;
        std::vector<std::pair<std::string, std::string>> questions;  // prompt, answer
        std::string runs;  // what the test prints first when it runs
    };
    const std::string memoryMenu = " Enter number of pattern [0]: ";
    // Tests 3 and 4 are left out because their cycles end the program instead of asking the quit
    // question. Test 0's seconds prompt follows two clears and the key screen, test 1's follows
    // one clear.
    const Case cases[] = {
        {0, {{kModeMenu, "0"}, {std::string(kClear) + kClear + kKeyScreen + kSecondsPrompt, "1"}},
         " Created DTR/RTS/Quit key monitor thread\n Created statistics polling thread\n"},
        {1, {{kModeMenu, "1"}, {std::string(kClear) + kSecondsPrompt, "1"}},
         " Created DTR/RTS/Quit key monitor thread\n Created statistics polling thread\n"},
        {2, {}, " Created DTR/RTS/Quit key monitor thread\n"},
        {5, {{kModeMenu, "0"}}, ""},
        {6, {}, kSingleCardOnly},
        {7, {{memoryMenu, "1"}, {"(0 == run forever) [256]: ", "1"}}, " Starting test: pattern=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        BenchRun run("QuestionsOfEachTest_" + std::to_string(c.test));
        // Two cards, so test 6 takes its single-card refusal rather than asking for a port.
        run.WriteRack(E2eRack({{0x43}, {0x43}}));
        ASSERT_TRUE(run.Start());
        // Waits for the whole menu, not `kTestPrompt`, because the menu's position is used below.
        ASSERT_TRUE(run.WaitFor(kMenu)) << run.Out();
        run.pty.TypeLine(std::to_string(c.test));
        for (const auto& [prompt, answer] : c.questions) {
            ASSERT_TRUE(run.Answer(prompt, answer)) << prompt << "\n----\n" << run.Out();
        }
        ASSERT_TRUE(run.WaitFor(kQuitPrompt, 200)) << run.Out();
        const std::string& out = run.Out();
        // Skips past the first menu, so the counts below see only what the chosen test printed.
        size_t chosen = out.find(kMenu) + strlen(kMenu);
        std::string after = out.substr(chosen);
        // Each expected count is exactly 1 or 0, so a question asked twice fails as surely as a
        // missing one.
        EXPECT_EQ(Count(after, "Enter number of desired mode"), c.test == 0 || c.test == 1 || c.test == 5 ? 1 : 0);
        EXPECT_EQ(Count(after, "During test, press"), c.test == 0 ? 1 : 0);
        EXPECT_EQ(Count(after, "SECONDS"), c.test == 0 || c.test == 1 ? 1 : 0);
        EXPECT_EQ(Count(after, "statistics polling thread"), c.test == 0 || c.test == 1 ? 1 : 0);
        // For test 5 the expected text is empty, and `find("")` returns 0, so only its questions
        // and counts check it.
        EXPECT_NE(after.find(c.runs), std::string::npos) << after;
        EXPECT_TRUE(run.Quit());
        EXPECT_TRUE(run.pty.TerminalRestored());
    }
}

TEST(BenchMenuTest, SinglePortLoopbackNeedsExactlyOneCard) {
    BenchRun run;
    // Two different card IDs: the refusal does not depend on the cards being alike.
    run.WriteRack(E2eRack({{0x43}, {0x67}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(6));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    EXPECT_NE(run.Out().find(std::string(kClear) + kSingleCardOnly + "\n 0 - passed\n 1 - passed\n\n\n Enter 'Q'"),
              std::string::npos)
        << run.Out();
    EXPECT_TRUE(run.Quit());
}

// Only "q" or "Q" ends the cycles; a longer answer or Enter starts the next.
TEST(BenchMenuTest, QuitAnswer) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x43}, {0x43}}));
    ASSERT_TRUE(run.Start());
    // "qq" and " q" are not exactly "q" or "Q", and "" is Enter, so only the fourth answer ends
    // the program.
    for (const char* answer : {"qq", "", " q", "Q"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(run.Choose(6)) << run.Out();
        ASSERT_TRUE(run.Answer(kQuitPrompt, answer));
    }
    ASSERT_TRUE(run.WaitExit(10)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    // Four menus: one per answer, with no fifth after "Q".
    EXPECT_EQ(Count(run.Out(), kTestPrompt), 4);
}

// A port without a plug fails its transfers and the DTR check; the card mark
// and the logged lines belong to that cycle only.
TEST(BenchMenuTest, FailuresBelongToTheirCycle) {
    BenchRun run;
    // Port 3 has no plug.
    run.WriteRack(E2eRack({{0x46, "standard", R"(, "ports": {"3": {"plug": "none"}})"}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(0));
    ASSERT_TRUE(run.Answer(kModePrompt, "0"));
    // Long enough for the unplugged port's 10 s receive wait to run out.
    ASSERT_TRUE(run.Answer(kSecondsPrompt, "12"));
    ASSERT_TRUE(run.WaitFor("Tx-total=")) << run.Out();
    // D toggles DTR during the test; the unplugged port's DSR and CD then stay inactive, which the
    // expected log lines below show.
    run.pty.TypeKeys("D");
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    EXPECT_NE(run.Out().find("\n 0 - ***FAILED*** IO Transfer Test Failed\n\n"
                             "  0: 3 FAIL: DTR=active GetDsrState()==inactive\n"
                             "  0: 3 FAIL: DTR=active GetCdState()=inactive\n"
                             "\n Enter 'Q'"),
              std::string::npos)
        << run.Out();
    // Marks the end of the first cycle so that the second cycle's output is checked on its own.
    size_t firstCycle = run.Out().size();

    // Enter at the quit question starts the next cycle.
    run.pty.TypeLine("");
    ASSERT_TRUE(run.Choose(7));
    ASSERT_TRUE(run.Answer(" Enter number of pattern [0]: ", "1"));
    ASSERT_TRUE(run.Answer("(0 == run forever) [256]: ", "1"));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    std::string second = run.Out().substr(firstCycle);
    EXPECT_NE(second.find("pass 1 pattern 1 asic 0  OK\n\n 0 - passed\n\n\n Enter 'Q'"), std::string::npos) << second;
    // The first cycle's failure lines must not be printed again in this one.
    EXPECT_EQ(second.find("FAIL"), std::string::npos);
    EXPECT_TRUE(run.Quit());
}

TEST(BenchMenuTest, CardThreadThatCannotStart) {
    BenchRun run;
    // The thread-creation fault makes the program print an error for one card's thread, yet both
    // cards are still reported as passed.
    run.WriteRack(E2eRack({{0x43}, {0x46}}, R"("threadCreateFailAt": 1)"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(2));
    ASSERT_TRUE(run.WaitFor(kQuitPrompt)) << run.Out();
    const std::string& out = run.Out();
    EXPECT_NE(out.find("ERROR: Unable to create thread 0 for 7310114 Zephyrin 16 Ext Intf\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n 0 - passed\n 1 - passed\n\n"), std::string::npos) << out;
    EXPECT_TRUE(run.Quit());
}

}  // namespace
