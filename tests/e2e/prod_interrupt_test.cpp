// The interrupt test as the cycle runs it: mode choice, event failures, and
// what a failure leaves in the summary.
#include <gtest/gtest.h>

#include "prod_racks.h"
#include "prod_run.h"

namespace {

const char* const kRerunPrompt = "Power off and remove units under test";

// Runs one pass of `count` cards of the answered type on the rack and quits.
std::string RunPass(ProdRun& run, const std::string& rack, const std::string& answers) {
    run.WriteRack(rack);
    run.WriteAnswers(answers);
    EXPECT_TRUE(run.Start());
    EXPECT_TRUE(run.WaitFor(kRerunPrompt, 400)) << run.Out();
    run.pty.TypeLine("q");
    EXPECT_TRUE(run.WaitExit(10));
    EXPECT_EQ(run.Status(), 0);
    return run.Out();
}

// The interrupt requests of the run, on the main thread.
std::vector<TraceRequest> InterruptPhase(const std::vector<TraceRequest>& trace) {
    std::vector<TraceRequest> out;
    size_t first = 0;
    while (first < trace.size() && trace[first].req != "ReqInterruptEvent") ++first;
    if (first == trace.size()) return out;
    // Back up to the set card that starts the card's interrupt test.
    while (first > 0 && trace[first].req != "ReqSetCard") --first;
    out.assign(trace.begin() + static_cast<long>(first), trace.end());
    return out;
}

TEST(ProdInterruptTest, SmpteCardRunsInRs422) {
    ProdRun run;
    std::string out = RunPass(run, E2eRack({{0x72}}), "SMPTE 1\n");
    EXPECT_NE(out.find("\n 1 - PASSED - 7310191 Hal octa (8P) SMPTE"), std::string::npos) << out;
    std::vector<TraceRequest> phase = InterruptPhase(run.Trace());
    ASSERT_FALSE(phase.empty());
    // After the set card's own initialisation (RS232 on every port), the test
    // sets each of the 8 ports to RS422 before its steps.
    int rs422 = 0, other = 0;
    for (const TraceRequest& r : phase) {
        if (r.req != "ReqSetIntfMode" || r.tid != phase.front().tid) continue;
        if (r.value == 2) ++rs422;
        else if (r.value != 1) ++other;
    }
    EXPECT_EQ(rs422, 8);
    EXPECT_EQ(other, 0);
}

TEST(ProdInterruptTest, EventFailures) {
    struct Case {
        const char* what;
        std::string boardKeys;
        std::vector<std::string> records;  // failure detail lines of card 1
    };
    const Case cases[] = {
        {"no events", R"(, "ports": {"2": {"noInterruptEvents": true}})",
         {" 01    03    INTERRUPT     No Events Detected.\n"}},
        {"event request fails and leaves events",
         R"(, "faults": [{"req": "ReqInterruptEvent", "op": "enable", "port": 1, "nth": 2, "errno": "EIO", "fill": true}])",
         {" 01    02    INTERRUPT     Event Check Failed.\n"}},
        {"disable fails",
         R"(, "faults": [{"req": "ReqInterruptEvent", "op": "disable", "port": 0, "nth": 1, "errno": "EIO"}])",
         {" 01    01    INTERRUPT     Unable to disable interrupts.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProdRun run(std::string("EventFailures_") + std::to_string(&c - cases));
        std::string out = RunPass(run, E2eRack({{kQuad, "standard", c.boardKeys}}), std::string(kQuadAnswer) + " 1\n");
        EXPECT_NE(out.find(" Interrupt test finished with error(s) for card 1.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\n 1 - FAILED - " + std::string(kQuadName) + ": Interrupt test failed."), std::string::npos);
        EXPECT_EQ(Count(out, "INTERRUPT "), static_cast<int>(c.records.size())) << out;
        for (const std::string& line : c.records) EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}

TEST(ProdInterruptTest, FailingModeOnTheFourthPortLeavesTheRestUntested) {
    // Port 3's interface mode is set 9 times before the interrupt test's own
    // setting: the start-up and EEPROM-stage initialisations, the card thread's
    // two, the port thread's internal pass and three RS modes, and the
    // interrupt test's set card. The 10th fails.
    ProdRun run;
    std::string out = RunPass(
        run, E2eRack({{0x43, "standard", R"(, "faults": [{"req": "ReqSetIntfMode", "port": 3, "nth": 10, "errno": "EIO"}])"}}),
        "7310114 1\n");
    EXPECT_NE(out.find(" 01    04    INTERRUPT     Unable to set interface mode. Test Cancelled.\n"), std::string::npos)
        << out;
    EXPECT_EQ(Count(out, "INTERRUPT "), 1);
    EXPECT_NE(out.find("\n 1 - FAILED - 7310114 Zep 16 port ext I/F: Interrupt test failed."), std::string::npos);
    EXPECT_NE(out.find(" Interrupt test finished with error(s) for card 1.\n"), std::string::npos);
    int lastPort = -1;
    for (const TraceRequest& r : InterruptPhase(run.Trace()))
        if (r.req == "ReqInterruptEvent") lastPort = r.port;
    EXPECT_EQ(lastPort, 2);  // ports 0-2 were tested, 3 failed its mode, 4-15 untouched
}

}  // namespace
