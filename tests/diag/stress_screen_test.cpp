// The stress test as the operator meets it: StressTest run by a stand-in for
// the menus (diag_stress_driver) under the simulator on a pseudo-terminal,
// keys typed raw, the screen, the summary and the keys left over read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag_fixture.h"  // TitleBox
#include "program_run.h"

namespace {

const std::string kRacks = std::string(TIDE_SIM_RACKS) + "/";
const std::string kStartPrompt = "Enter 'B' to go back, or press <ENTER> to start test: ";
const std::string kStarted = "\nStarting stress test.  Press 'S' to stop.\n";
const std::string kContinue = "Press <ENTER> to continue: ";
const std::string kFailedMessage = "Stress test failed. Run port test for more info.";

struct StressRun : ProgramRun {
    explicit StressRun(double clockSpeed = 4) : ProgramRun(DIAG_STRESS_DRIVER, "", true) { speed = clockSpeed; }

    // Chunk writes (256 bytes) of each controller and port so far.
    std::map<std::pair<int, int>, int> ChunkWrites() const {
        std::map<std::pair<int, int>, int> out;
        for (const TraceRequest& r : Trace())
            if (r.req == "ReqWriteData" && r.Get("priority") == "0" && r.Get("count") == "256")
                ++out[{r.ctl, r.port}];
        return out;
    }
    int TotalChunkWrites() const {
        int n = 0;
        for (const auto& [key, count] : ChunkWrites()) n += count;
        return n;
    }
    // Waits until `ready` holds, polling the trace; false after the time a
    // wait of `virtualSeconds` may take.
    bool WaitUntil(const std::function<bool()>& ready, double virtualSeconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(virtualSeconds));
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pty.Output();  // keep the terminal drained
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    // Waits until every port of every controller (ports per controller)
    // has written `count` chunks.
    bool WaitForEveryPort(const std::vector<int>& ports, int count = 1) {
        return WaitUntil([&] {
            auto writes = ChunkWrites();
            for (size_t ctl = 0; ctl < ports.size(); ++ctl)
                for (int port = 0; port < ports[ctl]; ++port)
                    if (writes[{static_cast<int>(ctl), port}] < count) return false;
            return true;
        });
    }
    // After S: the summary, ENTER, the driver's return line; then the line
    // the driver reads and its closing counts.
    void FinishWith(const std::string& nextLine, int threads) {
        ASSERT_TRUE(WaitFor(kContinue)) << Out();
        pty.TypeLine("");
        ASSERT_TRUE(WaitFor("[stress test returned 100]")) << Out();
        pty.TypeLine(nextLine);
        ASSERT_TRUE(WaitFor("[next line: '" + nextLine + "']")) << Out();
        ASSERT_TRUE(WaitFor("[threads created in line mode: 0 of " + std::to_string(threads) + "]")) << Out();
        ASSERT_TRUE(WaitExit()) << Out();
        EXPECT_EQ(Status(), 0);
        EXPECT_TRUE(pty.TerminalRestored());
    }
};

// When the driver saw each card and port thread created.
struct Creations {
    std::vector<long long> cards;                           // by creation order
    std::map<int, std::vector<long long>> ports;            // controller -> in creation order
    std::map<std::pair<int, int>, int> portOrder;           // (controller, port) -> place in its card's list
    std::vector<int> cardOrder;
};

Creations CreationsOf(const std::string& out) {
    Creations c;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int ctl = 0, port = 0;
        long long at = 0;
        if (sscanf(line.c_str(), "[created card %d at %lld]", &ctl, &at) == 2) {
            c.cardOrder.push_back(ctl);
            c.cards.push_back(at);
        } else if (sscanf(line.c_str(), "[created port %d.%d at %lld]", &ctl, &port, &at) == 3) {
            c.portOrder[{ctl, port}] = static_cast<int>(c.ports[ctl].size());
            c.ports[ctl].push_back(at);
        }
    }
    return c;
}

// The card threads 20 ms apart in list order; each card's port threads in
// port order, the first 50 ms after its card thread was created, then 10 ms
// apart; each port's first request 100 ms into its thread. Lower bounds on
// the simulator's clock from events that came before.
void ExpectThreadsStartAtTheirPace(const StressRun& run, const std::string& out, const std::vector<int>& ports) {
    const Creations c = CreationsOf(out);
    std::vector<int> positions(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) positions[i] = static_cast<int>(i);
    ASSERT_EQ(c.cardOrder, positions);
    for (size_t i = 1; i < c.cards.size(); ++i) EXPECT_GE(c.cards[i] - c.cards[i - 1], 20000) << "card " << i;

    // Each port's first request after its thread was created (the set-up
    // at start-up came before).
    std::map<std::pair<int, int>, long long> firstRequest;
    for (const TraceRequest& r : run.Trace()) {
        const auto ctlPorts = c.ports.find(r.ctl);
        if (r.port < 0 || ctlPorts == c.ports.end() || r.port >= static_cast<int>(ctlPorts->second.size())) continue;
        if (r.t >= ctlPorts->second[c.portOrder.at({r.ctl, r.port})] && !firstRequest.count({r.ctl, r.port}))
            firstRequest[{r.ctl, r.port}] = r.t;
    }
    for (size_t ctl = 0; ctl < ports.size(); ++ctl) {
        SCOPED_TRACE("card " + std::to_string(ctl));
        const auto found = c.ports.find(static_cast<int>(ctl));
        ASSERT_NE(found, c.ports.end());
        const std::vector<long long>& times = found->second;
        ASSERT_EQ(static_cast<int>(times.size()), ports[ctl]);
        EXPECT_GE(times[0] - c.cards[ctl], 50000);
        for (int port = 0; port < ports[ctl]; ++port) {
            SCOPED_TRACE("port " + std::to_string(port));
            const int ctlIndex = static_cast<int>(ctl);
            ASSERT_EQ(c.portOrder.at({ctlIndex, port}), port);
            if (port > 0) {
                EXPECT_GE(times[port] - times[port - 1], 10000);
            }
            ASSERT_TRUE(firstRequest.count({ctlIndex, port}));
            EXPECT_GE(firstRequest.at({ctlIndex, port}) - times[port], 100000);
        }
    }
}

std::string OneBoard(int devId, const std::string& extra = "") {
    return "{\"controllers\": [{\"devID\": " + std::to_string(devId) + ", \"eeprom\": \"standard\", \"plug\": \"DB9\"" +
           (extra.empty() ? "" : ", " + extra) + "}]}";
}

class StressBackTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StressBackTest, BAtThePromptReturnsWithoutStartingAThread) {
    StressRun run;
    run.UseRack(kRacks + "diag-four.json");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    const std::string screen = "\033c" + TitleBox("STRESS TEST") + "\n\n" +
                               "This test uses a default configuration to simultaneously stream data\n"
                               "to all ports of the Tidewarden device(s) until you stop the test.\n\n"
                               "NOTE: You must use additional loopback plugs in order to run this test.\n\n"
                               "Press 'S' to stop the stress test at any time.\n\n" +
                               kStartPrompt;
    EXPECT_NE(run.Out().find(screen), std::string::npos) << run.Out();
    run.pty.TypeLine(GetParam());
    ASSERT_TRUE(run.WaitFor("[stress test returned 100]")) << run.Out();
    run.pty.TypeLine("next");
    ASSERT_TRUE(run.WaitFor("[next line: 'next']")) << run.Out();
    ASSERT_TRUE(run.WaitFor("[threads created in line mode: 0 of 0]")) << run.Out();
    ASSERT_TRUE(run.WaitExit());
    EXPECT_EQ(run.Out().find("Starting stress test"), std::string::npos);
    EXPECT_EQ(run.Out().find("This is card has cable"), std::string::npos) << "no connector question";
    EXPECT_EQ(run.TotalChunkWrites(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, StressBackTest, ::testing::Values("b", "B"));

class StressStopTest : public ::testing::TestWithParam<const char*> {};

// Four cards, one of which asks its connector; one key stops all 36 ports.
TEST_P(StressStopTest, OneStopKeyStopsEveryPortOfEveryCard) {
    StressRun run;
    run.UseRack(kRacks + "diag-four.json");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor("Enter selection [1]: ")) << run.Out();
    run.pty.TypeLine("3");
    ASSERT_TRUE(run.WaitFor(kStarted)) << run.Out();
    ASSERT_TRUE(run.WaitForEveryPort({8, 16, 4, 8})) << run.Out();
    // Each card thread announces its card once, in whatever order they run.
    for (const char* name : {"Tidewarden Zephyrin OCTA (8 PORT)", "Tidewarden Zephyrin 16 PORT EXT I/F",
                             "Tidewarden Halcyon QUAD (4 PORT) RJ45", "Tidewarden Halcyon OCTA (8 PORT) RJ11"})
        EXPECT_EQ(Count(run.Out(), std::string("Stress Test Started For: ") + name + "\n"), 1) << run.Out();

    run.pty.TypeKeys(GetParam());
    ASSERT_TRUE(run.WaitFor("\n\n\n\nTEST PASSED\n\n")) << run.Out();
    run.FinishWith("after", 4 + 36);
    ExpectThreadsStartAtTheirPace(run, run.Out(), {8, 16, 4, 8});
}

INSTANTIATE_TEST_SUITE_P(Keys, StressStopTest, ::testing::Values("S", "s"));

TEST(StressKeysTest, OtherKeysAreReadAndDropped) {
    StressRun run;
    run.WriteRack(OneBoard(0x44));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor(kStarted)) << run.Out();
    ASSERT_TRUE(run.WaitForEveryPort({4})) << run.Out();
    run.pty.TypeKeys("xq \r");
    // The run goes on past the keys: every port writes further chunks.
    const int before = run.TotalChunkWrites();
    ASSERT_TRUE(run.WaitUntil([&] { return run.TotalChunkWrites() >= before + 8; })) << run.Out();
    run.pty.TypeKeys("S");
    // Nothing typed during the run is left for the prompts that follow.
    run.FinishWith("hello", 1 + 4);
}

TEST(StressModesTest, EachCardIsTestedInTheModesOfItsOwnType) {
    StressRun run;
    // An RS422-only card and a card of all three modes.
    run.WriteRack(R"({"controllers": [{"devID": "0x72", "plug": "DB9"}, {"devID": "0x44", "plug": "DB9"}]})");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor(kStarted)) << run.Out();
    // Until every port of the second card has reached RS485 and every port
    // of the first has started a second pass.
    auto modeSets = [&] {
        std::map<int, std::map<int, std::map<int, int>>> sets;  // ctl -> port -> mode -> count
        for (const TraceRequest& r : run.Trace())
            if (r.req == "ReqSetIntfMode") ++sets[r.ctl][r.port][static_cast<int>(r.value)];
        return sets;
    };
    ASSERT_TRUE(run.WaitUntil([&] {
        auto sets = modeSets();
        for (int port = 0; port < 8; ++port)
            if (sets[0][port][2] < 2) return false;
        for (int port = 0; port < 4; ++port)
            if (sets[1][port][5] < 1) return false;
        return true;
    })) << run.Out();
    run.pty.TypeKeys("S");
    run.FinishWith("", 2 + 12);

    auto sets = modeSets();
    for (int port = 0; port < 8; ++port) {
        // The enumeration's own RS232 set-up, then RS422 only.
        EXPECT_EQ(sets[0][port][1], 1) << port;
        EXPECT_EQ(sets[0][port][5], 0) << port;
    }
    for (int port = 0; port < 4; ++port) {
        EXPECT_GE(sets[1][port][1], 2) << port;
        EXPECT_GE(sets[1][port][2], 1) << port;
    }
}

TEST(StressRecordsTest, AnUnpluggedPortGetsOneRecordAndTheSummaryShowsTheWholeRun) {
    StressRun run(20);
    run.WriteRack(OneBoard(0x44, R"("ports": {"2": {"plug": "none"}})"));
    ASSERT_TRUE(run.Start({"1", "prelog"}));
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    const std::string timeout = "\nERROR: Port 3 read buffer wait time expired in mode RS232\n";
    ASSERT_TRUE(run.WaitFor(timeout, 60)) << run.Out();
    ASSERT_TRUE(run.WaitFor(timeout, 60)) << run.Out();
    run.pty.TypeKeys("S");
    ASSERT_TRUE(run.WaitFor("TEST FAILURE SUMMARY\n")) << run.Out();
    run.FinishWith("", 1 + 4);

    const std::string out = run.Out();
    const std::string rows = "\nCARD  PORT  TEST       ERROR\n" + std::string(79, '=') + "\n" +
                             "01    01    PORT I/O     Earlier failure\n" +
                             "01    03    STRESS     " + kFailedMessage + "\n";
    EXPECT_NE(out.find(rows), std::string::npos) << out;
    EXPECT_EQ(Count(out, "    STRESS     "), 1) << out;
    EXPECT_EQ(Count(out, "ort 1 ") + Count(out, "ort 2 ") + Count(out, "ort 4 "), 0) << out;
}

TEST(StressAgainTest, ASecondStressTestRunsAfterTheFirstWasStopped) {
    StressRun run;
    run.WriteRack(OneBoard(0x44));
    ASSERT_TRUE(run.Start({"2"}));
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitForEveryPort({4})) << run.Out();
    run.pty.TypeKeys("S");
    ASSERT_TRUE(run.WaitFor(kContinue)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor("[stress test returned 100]")) << run.Out();

    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    const int firstRun = run.TotalChunkWrites();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor(kStarted)) << run.Out();
    ASSERT_TRUE(run.WaitFor("Stress Test Started For: Tidewarden Zephyrin QUAD (4 PORT)\n")) << run.Out();
    ASSERT_TRUE(run.WaitUntil([&] { return run.TotalChunkWrites() >= firstRun + 4; })) << run.Out();
    run.pty.TypeKeys("S");
    run.FinishWith("", 2 * (1 + 4));
}

// Four 32-port boards: every card asks its connector before any thread
// starts; 128 port threads run and one key stops them all.
TEST(StressRackTest, FourCardsOfThirtyTwoPortsRunAndStopCleanly) {
    StressRun run;
    run.UseRack(kRacks + "diag-four-32.json");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    for (const char* answer : {"1", "", "3", "3"}) {
        ASSERT_TRUE(run.WaitFor("Enter selection [1]: ")) << run.Out();
        run.pty.TypeLine(answer);
    }
    ASSERT_TRUE(run.WaitFor(kStarted)) << run.Out();
    EXPECT_EQ(Count(run.Out(), "This is card has cable[s] that attach it to:"), 4);
    ASSERT_TRUE(run.WaitForEveryPort({32, 32, 32, 32})) << run.Out();
    run.pty.TypeKeys("S");
    ASSERT_TRUE(run.WaitFor("TEST PASSED\n")) << run.Out();
    run.FinishWith("", 4 + 128);
}

struct CreateFailure {
    int failAt;  // the rack's failing pthread_create (1: the card thread, 3: port 2's)
    std::string line;
    std::string row;
    int threads;
};

class StressCreateTest : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(StressCreateTest, AThreadThatCannotBeCreatedIsReportedAndNeverJoined) {
    const CreateFailure& c = GetParam();
    StressRun run;
    run.WriteRack("{\"threadCreateFailAt\": " + std::to_string(c.failAt) +
                  R"(, "controllers": [{"devID": "0x44", "plug": "DB9"}]})");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor(kStartPrompt)) << run.Out();
    run.pty.TypeLine("");
    ASSERT_TRUE(run.WaitFor(c.line)) << run.Out();
    if (c.failAt > 1) {
        ASSERT_TRUE(run.WaitForEveryPort({1})) << run.Out();
        run.pty.TypeKeys("S");
    }
    ASSERT_TRUE(run.WaitFor(c.row)) << run.Out();
    run.FinishWith("", c.threads);
    EXPECT_EQ(Count(run.Out(), "    STRESS     "), 1) << run.Out();
}

INSTANTIATE_TEST_SUITE_P(
    Threads, StressCreateTest,
    ::testing::Values(CreateFailure{1, "\nERROR: Unable to start the stress test of card 1\n",
                                    "01    00    STRESS     Stress test thread could not be started.\n", 1},
                      CreateFailure{3, "\nERROR: Unable to start the stress test of port 2\n",
                                    "01    02    STRESS     Stress test thread could not be started.\n", 5}));

}  // namespace
