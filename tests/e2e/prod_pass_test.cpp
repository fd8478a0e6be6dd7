// Full passes on the default rack: every board passes, the test time, the
// rerun prompt and its answers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "prod_racks.h"
#include "prod_run.h"
#include "text_file.h"

namespace {

const char* const kRerunPrompt = "Power off and remove units under test or press ENTER to rerun test: ";

std::string SampleAnswers() {
    return ReadTextFile(std::string(TIDE_SOURCE_DIR) + "/prodtest/run/ptest-input.txt");
}

void StartOnDefaultRack(ProdRun& run) {
    run.UseRack(std::string(TIDE_SIM_RACKS) + "/default.json");
    run.WriteAnswers(SampleAnswers());
    ASSERT_TRUE(run.Start());
}

TEST(ProdPassTest, FullPassOnTheDefaultRackAndQuit) {
    for (const char* quit : {"q", "Q"}) {
        SCOPED_TRACE(quit);
        ProdRun run(std::string("FullPass_") + quit);
        StartOnDefaultRack(run);
        ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
        const std::string& out = run.Out();
        EXPECT_NE(out.find(" INFO: 2 cards specified.\n"), std::string::npos);
        EXPECT_EQ(Count(out, " Checking EPROM data of card in slot = "), 2);
        EXPECT_EQ(Count(out, "EPROM programming started"), 0);
        EXPECT_NE(out.find(" Memory test finished for card 2.\n"), std::string::npos);
        EXPECT_NE(out.find(" I/O test finished for card 3.\n"), std::string::npos);
        EXPECT_NE(out.find(" Interrupt test finished for card 2.\n"), std::string::npos);
        EXPECT_NE(out.find(" Interrupt test finished for card 3.\n"), std::string::npos);
        EXPECT_NE(out.find("TEST SUMMARY\n"
                           "\n 2 - PASSED - 7310114 Zep 16 port ext I/F"
                           "\n 3 - PASSED - 7310114 Zep 16 port ext I/F\n\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("FAILED"), std::string::npos);
        EXPECT_EQ(out.find("FAILURE DETAILS"), std::string::npos);
        EXPECT_NE(out.find("\n\nTest time: "), std::string::npos);
        run.pty.TypeLine(quit);
        ASSERT_TRUE(run.WaitExit(10)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(run.Reboots(), 0);
    }
}

TEST(ProdPassTest, EmptyAnswerRerunsWithTheAnswersFileReadAgain) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}, {kQuad}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    EXPECT_NE(run.Out().find("\n 2 - PASSED - "), std::string::npos);
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor(" INFO: 1 cards specified.\n", 60)) << run.Out();
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    std::string second = run.Out().substr(run.Out().find(" INFO: 1 cards specified."));
    EXPECT_NE(second.find("\n 1 - PASSED - " + std::string(kQuadName) + "\n\n"), std::string::npos) << second;
    EXPECT_EQ(second.find(" 2 - PASSED"), std::string::npos);
    EXPECT_NE(second.find("Test time: "), std::string::npos);
    run.pty.TypeLine("rerun");  // any other text reruns as well
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    run.pty.CloseInput();
    ASSERT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Out(), "TEST SUMMARY"), 3);
}

TEST(ProdPassTest, TestTimeCountsFromTheStartOfThePass) {
    // A pass of one quad board takes well over ten seconds of prescribed
    // pauses; the test time shows the pass's own seconds.
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    const auto launched = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kRerunPrompt, 300)) << run.Out();
    const double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    std::vector<TraceRequest> trace = run.Trace();
    ASSERT_FALSE(trace.empty());
    std::string out = run.Out();
    size_t at = out.find("Test time: ");
    ASSERT_NE(at, std::string::npos);
    int minutes = 0, secs = 0;
    ASSERT_EQ(sscanf(out.c_str() + at, "Test time: %d:%d", &minutes, &secs), 2);
    const double shown = minutes * 60 + secs;  // whole seconds: within 1 s of the pass's time

    // The pass starts before the answers file's 3 s pause, which comes before
    // the cycle's first request (the EEPROM stage's set card), and it ends
    // after the cycle's last request.
    long long firstOfCycle = -1;
    for (const TraceRequest& r : trace)
        if (r.req == "ReqSetCard") {
            firstOfCycle = r.t;
            break;
        }
    ASSERT_GE(firstOfCycle, 0);
    const double cycleSeconds = (trace.back().t - firstOfCycle) / 1e6;
    EXPECT_GE(cycleSeconds, 10);
    EXPECT_GT(shown, cycleSeconds + 3 - 1);
    // And it cannot have taken longer than the whole run: the program's clock
    // runs at most `speed` times as fast as the host's.
    EXPECT_LT(shown, hostSeconds * run.speed + 1);
    run.pty.TypeLine("q");
    ASSERT_TRUE(run.WaitExit(10));
}

}  // namespace

namespace {

// The README's run command: the script, on the default rack, in its own working directory.
TEST(ProdRunScriptTest, RunsTideprodOnTheDefaultRack) {
    PtySession pty;
    PtyOptions options;
    options.env = {std::string("TIDE_BUILD_DIR=") + TIDE_BINARY_DIR};
    ASSERT_TRUE(pty.Start({std::string(TIDE_SOURCE_DIR) + "/scripts/run-tideprod.sh", "--speed", "1"}, options));
    ASSERT_TRUE(pty.WaitFor("Power off and remove units under test or press ENTER to rerun test: ", 300000))
        << pty.Output();
    EXPECT_NE(pty.Output().find("\n 2 - PASSED - 7310114 Zep 16 port ext I/F"
                                "\n 3 - PASSED - 7310114 Zep 16 port ext I/F\n"),
              std::string::npos)
        << pty.Output();
    pty.TypeLine("q");
    ASSERT_TRUE(pty.WaitExit(10000));
    EXPECT_TRUE(pty.Exited() && pty.ExitCode() == 0) << pty.Describe();
    std::ifstream answers(std::string(TIDE_BINARY_DIR) + "/tideprod-run/ptest-input.txt");
    EXPECT_TRUE(answers.good());
}

}  // namespace
