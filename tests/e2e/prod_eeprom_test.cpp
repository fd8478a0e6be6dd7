// The EEPROM stage as the program ends after it: the reboot after programming,
// the error ending, and what the next run finds.
#include <gtest/gtest.h>

#include <cstring>

#include "prod_racks.h"
#include "prod_run.h"

namespace {

// The reboot notice clears the screen and homes the cursor before its text, so a full match also
// shows that the screen was cleared.
const char* const kRebootMessage =
    "\33[2J\33[1;1H\n\n EEPROM write complete. System will now REBOOT to continue test.\n\n";
// This is the last text of a cycle whose EEPROM stage failed. The failure tests match it against
// the tail of the output, so it must end the output exactly, trailing blank line included.
const char* const kErrorEnding =
    " An error occured during EEPROM read/write. Please check reported slot and repeat.\n\n";
const char* const kRerunPrompt = "Power off and remove units under test";

// With two blank EEPROMs, both cards are programmed in one pass, and the run ends in a single
// reboot instead of going on to test the boards.
TEST(ProdEepromTest, BlankEepromsAreProgrammedThenTheMachineReboots) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad, "blank"}, {kQuad, "blank"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(" EEPROM write complete.", 60)) << run.Out();
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    // There is only one reboot, although two EEPROMs were written.
    EXPECT_EQ(run.Reboots(), 1);
    // The reboot comes last, 3 s on the program's clock after its last
    // request (the read-back of the second EEPROM, before the message).
    const std::vector<TraceRequest> trace = run.Trace();
    // Two entries are needed so the last request can be compared with the one before it.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.back().req, "reboot");
    EXPECT_EQ(trace[trace.size() - 2].req, "ReqEeprom");
    // Trace times are in microseconds on the program's clock, so 3000000 is the 3 s pause.
    EXPECT_GE(trace.back().t - trace[trace.size() - 2].t, 3000000);

    const std::string& out = run.Out();
    // For each of cards 1 and 2, the three EEPROM lines must appear together and in this order.
    for (int card = 1; card <= 2; ++card) {
        std::string n = std::to_string(card);
        EXPECT_NE(out.find(" Checking EPROM data of card in slot = " + n + "\n"
                           " EPROM programming started for card in slot " + n + "\n"
                           " EPROM programming finished for card " + n + "\n"),
                  std::string::npos)
            << out;
    }
    // None of the later stages run: there is no memory test, no summary, no test time and no rerun
    // prompt.
    EXPECT_EQ(out.find("Memory test started"), std::string::npos);
    EXPECT_EQ(out.find("TEST SUMMARY"), std::string::npos);
    EXPECT_EQ(out.find("Test time"), std::string::npos);
    EXPECT_EQ(out.find(kRerunPrompt), std::string::npos);
    EXPECT_NE(out.find(kRebootMessage), std::string::npos);
    // The memory test is absent from the trace as well, not only from the screen.
    for (const TraceRequest& r : run.Trace()) EXPECT_NE(r.req, "ReqAsicMemTest");

    // The next run on the same state finds the mark and tests the boards.
    ProdRun again(run.name, false);
    // No rack or answers are written for this run; it depends on what the first run left under the
    // same name.
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.WaitFor(kRerunPrompt, 300)) << again.Out();
    const std::string& next = again.Out();
    // Both EEPROMs are still checked, but neither is programmed again.
    EXPECT_EQ(Count(next, " Checking EPROM data of card in slot = "), 2);
    EXPECT_EQ(next.find("EPROM programming started"), std::string::npos);
    EXPECT_NE(next.find(" Memory test started for card 1.\n"), std::string::npos);
    EXPECT_NE(next.find("\n 1 - PASSED - " + std::string(kQuadName) + "\n 2 - PASSED - " + kQuadName), std::string::npos)
        << next;
    again.pty.TypeLine("q");
    ASSERT_TRUE(again.WaitExit(10));
    EXPECT_EQ(again.Status(), 0);
    // The count is still one: this run ends at the rerun prompt and adds no reboot to the first
    // run's.
    EXPECT_EQ(again.Reboots(), 1);
}

// Ends of a cycle whose EEPROM stage failed: no card threads, no rerun prompt,
// the error line and status 0, never a reboot.
TEST(ProdEepromTest, FailingWriteShowsTheSummaryAndEndsWithTheErrorLine) {
    ProdRun run;
    // The single fault entry makes the EEPROM write request fail with EIO.
    run.WriteRack(E2eRack({{kQuad, "blank", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Reboots(), 0);
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" EPROM programming finished with errors for card 1\n"), std::string::npos);
    // Since no EEPROM was written, the summary is printed, naming the card's failure, and its
    // detail line follows.
    EXPECT_NE(out.find("\n 1 - FAILED - " + std::string(kQuadName) + ": ERROR: EPROM PROGRAMMING FAILED!"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" 01    00    EPROM         Write failed.\n"), std::string::npos);
    EXPECT_EQ(out.find("Memory test started"), std::string::npos);
    EXPECT_EQ(out.find("Test time"), std::string::npos);
    EXPECT_EQ(out.find(kRerunPrompt), std::string::npos);
    // The size check keeps the unsigned offset below from wrapping, which would make substr throw.
    ASSERT_GE(out.size(), strlen(kErrorEnding));
    // The error ending must be the very end of the output.
    EXPECT_EQ(out.substr(out.size() - strlen(kErrorEnding)), kErrorEnding);
}

TEST(ProdEepromTest, GoodWriteWithABadReadBackSetsBothFlags) {
    ProdRun run;
    // The write succeeds, but the read-back is corrupted at offset 3.
    run.WriteRack(E2eRack({{kQuad, "blank", R"(, "eepromFault": {"offset": 3, "xor": 1})"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Reboots(), 0);
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" EPROM programming finished with errors for card 1\n"), std::string::npos);
    // A read-back failure together with a successful write still skips the summary, unlike the
    // failed write above.
    EXPECT_EQ(out.find("TEST SUMMARY"), std::string::npos);  // an EEPROM was written
    EXPECT_EQ(out.find("REBOOT"), std::string::npos);
    EXPECT_EQ(out.find(kRerunPrompt), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - strlen(kErrorEnding)), kErrorEnding);
}

// A failure on one card decides the ending: card 2 is programmed, yet no reboot follows, and no
// summary either, since an EEPROM was written.
TEST(ProdEepromTest, FirstCardFailsItsWriteSecondIsProgrammed) {
    ProdRun run;
    run.WriteRack(E2eRack({{kQuad, "blank", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"},
                           {kQuad, "blank"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 2\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Reboots(), 0);
    const std::string& out = run.Out();
    EXPECT_NE(out.find(" EPROM programming finished with errors for card 1\n"), std::string::npos);
    EXPECT_NE(out.find(" EPROM programming finished for card 2\n"), std::string::npos);
    EXPECT_EQ(out.find("TEST SUMMARY"), std::string::npos);
    EXPECT_EQ(out.find("Memory test started"), std::string::npos);
    EXPECT_EQ(out.find("REBOOT"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - strlen(kErrorEnding)), kErrorEnding);
}

TEST(ProdEepromTest, ReadBackDifferingInByteThreeIsLoggedAtPositionTwo) {
    // The write is carried out but reported failed, so only the error flag is
    // set and the summary lists the failure log.
    ProdRun run;
    // The fill flag lets the write take place while the request still reports EIO, and the
    // read-back fault then makes the comparison fail too.
    run.WriteRack(E2eRack({{kQuad, "blank",
                            R"(, "eepromFault": {"offset": 3, "xor": 1},)"
                            R"( "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO", "fill": true}])"}}));
    run.WriteAnswers(std::string(kQuadAnswer) + " 1\n");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitExit(60)) << run.Out();
    const std::string& out = run.Out();
    // Both log lines must be adjacent, with the write failure before the comparison failure.
    EXPECT_NE(out.find(" 01    00    EPROM         Write failed.\n"
                       " 01    00    EPROM         EPROM comparison failed at position 2: \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(run.Status(), 0);
}

}  // namespace
