// How a cycle with an EEPROM tool ends the program: the reboot after a
// successful write or clear, or the error message instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_run.h"

namespace {

const char* const kReboot = "\n\nSystem will now REBOOT to allow EEPROM program to take effect.\n\n";
const char* const kError = "An error occured during EEPROM read/write. Please check reported slot and repeat.\n\n";
const char* const kTypePrompt = " Enter number corresponding to the type of card in slot ";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The results once, the reboot message, then the simulator's reboot 3 s later.
TEST(BenchEepromTest, SuccessfulToolRebootsWithoutTheQuitQuestion) {
    struct Case {
        const char* what;
        int test;
        std::string eeprom;
        std::vector<std::string> types;  // answers to the type questions
    };
    const Case cases[] = {
        {"write", 4, "blank", {"2"}},
        {"clear", 3, "standard", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BenchRun run(std::string("SuccessfulToolReboots_") + c.what);
        run.WriteRack(E2eRack({{0x43, c.eeprom}}));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.Choose(c.test));
        for (const std::string& type : c.types) ASSERT_TRUE(run.Answer(kTypePrompt, type)) << run.Out();
        ASSERT_TRUE(run.WaitFor("System will now REBOOT", 60)) << run.Out();
        ASSERT_TRUE(run.WaitExit(30)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(run.Reboots(), 1);
        // The reboot comes 3 s on the program's clock after its last request
        // (the EEPROM write or read-back), and the exit handler closes the
        // device after it.
        const std::vector<TraceRequest> trace = run.Trace();
        ASSERT_GE(trace.size(), 3u);
        const TraceRequest& reboot = trace[trace.size() - 2];
        EXPECT_EQ(reboot.req, "reboot");
        EXPECT_EQ(trace[trace.size() - 3].req, "ReqEeprom");
        EXPECT_GE(reboot.t - trace[trace.size() - 3].t, 3000000);
        EXPECT_EQ(trace.back().req, "close");
        const std::string& out = run.Out();
        EXPECT_TRUE(EndsWith(out, std::string("\n 0 - passed\n\n") + kReboot)) << out;
        EXPECT_EQ(Count(out, " 0 - passed"), 1);
        EXPECT_EQ(out.find("Enter 'Q'"), std::string::npos);
        EXPECT_TRUE(run.pty.TerminalRestored());
    }
}

// Two cards, the second failing its compare: both flags set, so the error
// message ends the program instead of the reboot.
TEST(BenchEepromTest, EepromErrorInTheSameCycleEndsWithoutReboot) {
    BenchRun run;
    run.WriteRack(E2eRack({{0x43, "blank"}, {0x43, "blank", R"(, "eepromFault": {"offset": 3, "xor": 1})"}}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.Choose(4));
    ASSERT_TRUE(run.Answer(kTypePrompt, "2"));
    ASSERT_TRUE(run.Answer(kTypePrompt, "2"));
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Reboots(), 0);
    const std::string& out = run.Out();
    EXPECT_TRUE(EndsWith(out, std::string("\n 0 - passed\n 1 - ***FAILED*** ERROR: EEPROM COMPARE FAILED!\n\n") +
                                  kError))
        << out;
    EXPECT_EQ(out.find("REBOOT"), std::string::npos);
    EXPECT_EQ(out.find("Enter 'Q'"), std::string::npos);
}

}  // namespace
