// The key monitor and the modem toggle check against simulated boards: which
// keys act, what D and R drive and read, what a failure logs and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_threads.h"
#include "screen_capture.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class KeyMonitorTest : public BenchSimTest {
protected:
    static std::vector<std::string> Logged() {
        std::vector<std::string> out;
        for (int i = 0; i < FailureLog.count; ++i) out.push_back(FailureLog.slots[i]);
        return out;
    }

    // The modem words written (SetMdmsig) per controller and port, in order.
    static std::vector<SimTraceLine> Writes() { return Requests("ReqSetMdmsig"); }

    // Runs the key monitor with `keys` waiting from the start; it must end by
    // itself (the keys end with S).
    void RunMonitor(const std::string& keys) {
        KeyPipe pipe;
        pipe.Type(keys);
        RunMonitorOn(pipe);
    }
    // The same with the keys already typed into `pipe`.
    void RunMonitorOn(KeyPipe&) {
        HelperThread monitor(KeyMonitorThread);
        startUs_ = monitor.StartUs();
        EXPECT_TRUE(monitor.JoinEnded());
    }
    long long startUs_ = 0;
};

TEST_F(KeyMonitorTest, StopKeyEndsTheMonitorAfterItsFirstPause) {
    for (const char* key : {"S", "s"}) {
        SCOPED_TRACE(key);
        Load(RackOf({{0x43}}));
        CaptureStdout();
        RunMonitor(key);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(StopRequested.load(), 1);
        EXPECT_GE(NowUs() - startUs_, 3050000);  // 3 s, then the first 50 ms poll pause
        EXPECT_TRUE(SimTrace().empty());
    }
}

TEST_F(KeyMonitorTest, DebugModePollsEveryFiveSecondsAndSaysGoodbye) {
    Load(RackOf({{0x43}}));
    DebugMode = 1;
    CaptureStdout();
    RunMonitor("xS");
    EXPECT_EQ(GetCapturedStdout(), "\n Exiting DTR/RTS toggle polling thread.\n");
    EXPECT_GE(NowUs() - startUs_, 3000000 + 2 * 5050000);  // x at the first poll, S at the second
}

// Each D drives DTR of every port of every card to the other level, first
// active, and checks the inputs the plug loops it to; R likewise for RTS.
TEST_F(KeyMonitorTest, ToggleKeysDriveEveryPortOfEveryCard) {
    Load(RackOf({{0x43}, {0x67}}));  // 16 ports DB9 (DB25 plugs), 4 ports RJ45
    RunMonitor("DDRS");
    EXPECT_TRUE(Logged().empty());
    for (int p = 0; p < 16; ++p) EXPECT_EQ(CardStatsTable[0].portStats[p].errors, 0u);
    const std::vector<SimTraceLine> writes = Writes();
    ASSERT_EQ(writes.size(), 3u * 20);
    for (int key = 0; key < 3; ++key) {
        SCOPED_TRACE(key);
        for (int i = 0; i < 20; ++i) {
            const SimTraceLine& w = writes[key * 20 + i];
            EXPECT_EQ(w.ctl, i < 16 ? 0 : 1);
            EXPECT_EQ(w.port, i < 16 ? i : i - 16);
            const int expectedBits[3] = {0x02, 0x00, 0x04};  // D: DTR active; D again: inactive; R: RTS active
            EXPECT_EQ(static_cast<int>(w.value) & 0x06, expectedBits[key]);
        }
    }
    // One key per poll: each key's first request (the read before its first
    // drive) at least 50 ms after the previous key's last request.
    const std::vector<SimTraceLine> trace = SimTrace();
    std::vector<size_t> firsts;
    for (int key = 0; key < 3; ++key) {
        size_t i = 0;
        while (i < trace.size() && trace[i].text != writes[key * 20].text) ++i;
        ASSERT_GT(i, 0u);
        firsts.push_back(i - 1);
    }
    EXPECT_GE(trace[firsts[0]].timeUs - startUs_, 3050000);
    for (int key = 1; key < 3; ++key) EXPECT_GE(trace[firsts[key]].timeUs - trace[firsts[key] - 1].timeUs, 50000);
}

TEST_F(KeyMonitorTest, ToggleKeysActOnlyInRs232OutsideTheAsicTest) {
    struct Case {
        const char* what;
        int mode, asic;
    };
    const Case cases[] = {{"RS422", 2, 0}, {"RS485", 5, 0}, {"ASIC test", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(RackOf({{0x43, R"(, "plug": "none")"}}));
        InterfaceMode = c.mode;
        AsicLoopbackTest = c.asic;
        RunMonitor("DRdrS");
        EXPECT_TRUE(SimTrace().empty());
        EXPECT_TRUE(Logged().empty());
        EXPECT_EQ(StopRequested.load(), 1);
    }
}

// Keys typed before the first poll wait and are read one per poll; a key that
// does not apply is dropped.
TEST_F(KeyMonitorTest, EarlyKeysAreReadOnePerPoll) {
    Load(RackOf({{0x67}}));
    RunMonitor("x?DS");
    const std::vector<SimTraceLine> writes = Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_GE(writes[0].timeUs - startUs_, 3000000 + 3 * 50000);  // x, ? and D each took a poll
}

// Standard input that is no terminal, such as a pipe whose writer stays open:
// a poll that finds no key goes on instead of waiting for one, so the test
// menu can still end the monitor; keys that arrive are read as on a terminal.
TEST_F(KeyMonitorTest, InputThatIsNoTerminalIsPolledWithoutWaiting) {
    Load(RackOf({{0x67}}));
    {
        KeyPipe pipe(false);
        pipe.Type("DS");
        RunMonitorOn(pipe);
        EXPECT_EQ(Writes().size(), 4u);
        EXPECT_EQ(StopRequested.load(), 1);
    }
    KeyPipe pipe(false);
    HelperThread monitor(KeyMonitorThread);
    SleepMs(4000);  // its polls begin after 3 s and find no key
    const bool gone = monitor.CancelAndWaitGone(60000);
    if (!gone) pipe.Type("x");  // a monitor that waits for a key: let it go, so that the test can end
    monitor.CancelAndJoin();
    EXPECT_TRUE(gone) << "the monitor waited for a key and could not be ended meanwhile";
}

// A port without a plug: each D that drives DTR active logs two lines and counts one
// error on the port; the totals stay.
TEST_F(KeyMonitorTest, PortWithoutPlugLogsTwoLinesPerToggle) {
    Load(RackOf({{0x43, R"(, "ports": {"2": {"plug": "none"}})"}, {0x68, R"(, "plug": "none")"}}));
    RunMonitor("DDDRS");
    const std::vector<std::string> expected = {
        " 0: 2 FAIL: DTR=active GetDsrState()==inactive", " 0: 2 FAIL: DTR=active GetCdState()=inactive",
        " 1: 0 FAIL: DTR=active GetCtsState()=inactive",  " 1: 0 FAIL: DTR=active GetCdState()=inactive",
        " 1: 1 FAIL: DTR=active GetCtsState()=inactive",  " 1: 1 FAIL: DTR=active GetCdState()=inactive",
    };
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    std::vector<std::string> logged = Logged();
    ASSERT_GE(logged.size(), 12u);
    // First D and third D (active) fail; the second (inactive) passes; R on the
    // RJ11 card checks nothing, on card 0 port 2 it fails CTS and RI.
    const std::vector<std::string> firstRound(logged.begin(), logged.begin() + 2);
    EXPECT_EQ(firstRound, std::vector<std::string>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(CardStatsTable[0].portStats[2].errors, 3u);  // two Ds and the R
    EXPECT_EQ(CardStatsTable[0].portStats[1].errors, 0u);
    EXPECT_EQ(CardStatsTable[1].portStats[0].errors, 2u);  // two Ds; R checks nothing on RJ11
    const std::vector<std::string> tail(logged.end() - 2, logged.end());
    EXPECT_EQ(tail, (std::vector<std::string>{" 0: 2 FAIL: RTS=active GetCtsState()=inactive",
                                              " 0: 2 FAIL: RTS=active GetRiState()=inactive"}));
    EXPECT_EQ(logged.size(), 2u + 16 + 2 + 16 + 2);
    EXPECT_EQ(TestTotals.txErrs + TestTotals.rxErrs + TestTotals.cmpErrs, 0u);
    EXPECT_EQ(CardStatsTable[0].failed, 0);  // toggle failures do not mark the card
}

// The error a toggle failure counts shows on the statistics screen while the
// test runs: the monitor counts it and the statistics thread reads it, each
// under StatsLock. After its count the monitor takes the lock no more until
// S, so a drawing between them reads the count with nothing else to order the
// two threads: a count made without the lock is a data race DRD reports.
TEST_F(KeyMonitorTest, ToggleFailureCountShowsOnTheStatisticsScreen) {
    Load(RackOf({{0x67, R"(, "ports": {"1": {"plug": "none"}})"}}));
    StatisticsEnabled = 1;
    KeyPipe keys;
    keys.Type("D");  // read at the monitor's first poll, about when the screen is first drawn
    const std::string counted = "  |  1       0       0       1  0   0    \n";
    TimedCapture out;
    out.Start();
    HelperThread monitor(KeyMonitorThread);
    HelperThread stats(StatisticsThread);
    bool shown = false;
    for (int waited = 0; waited < 20000 && !shown; waited += 50) {
        shown = out.Text().find(counted) != std::string::npos;
        if (!shown) SleepMs(50);
    }
    keys.Type("S");
    EXPECT_TRUE(monitor.JoinEnded());
    EXPECT_TRUE(stats.JoinEnded());
    const std::string text = out.Stop();
    EXPECT_TRUE(shown) << text;
    EXPECT_EQ(CountOf(text, "FAIL"), 0) << text;  // not in debug mode: logged, not shown
    EXPECT_EQ(Logged(), (std::vector<std::string>{" 0: 1 FAIL: DTR=active GetDsrState()==inactive",
                                                  " 0: 1 FAIL: DTR=active GetCdState()=inactive"}));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(CardStatsTable[0].portStats[p].errors, p == 1 ? 1u : 0u) << p;
}

// The inputs each connector reads after D and R, and the failure formats.
TEST_F(KeyMonitorTest, CheckModemToggleByConnector) {
    struct Case {
        const char* what;
        int devId;
        std::string portKeys;  // port 1's settings
        int key, level;
        int reads;             // inputs read after the drive
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"DB9 D passes", 0x43, "", 'D', 1, 2, {}},
        {"DB9 R passes", 0x43, "", 'r', 1, 2, {}},
        {"RJ45 R reads CTS only", 0x67, R"("plug": "RJ45")", 'R', 1, 1, {}},
        {"RJ11 R reads nothing", 0x68, R"("plug": "none")", 'R', 1, 0, {}},
        {"RJ11 D reads CTS and CD", 0x68, R"("plug": "none")", 'd', 1, 2,
         {" 0: 1 FAIL: DTR=active GetCtsState()=inactive", " 0: 1 FAIL: DTR=active GetCdState()=inactive"}},
        {"DB9 D stuck DSR", 0x43, R"("stuck": {"DSR": 0})", 'D', 1, 2,
         {" 0: 1 FAIL: DTR=active GetDsrState()==inactive"}},
        {"DB9 D to inactive, CD stuck on", 0x43, R"("stuck": {"CD": 1})", 'D', 0, 2,
         {" 0: 1 FAIL: DTR=inactive GetCdState()=active"}},
        {"DB9 R stuck RI", 0x43, R"("stuck": {"RI": 0})", 'R', 1, 2, {" 0: 1 FAIL: RTS=active GetRiState()=inactive"}},
        {"RJ45 R stuck CTS", 0x67, R"("stuck": {"CTS": 0})", 'R', 1, 1,
         {" 0: 1 FAIL: RTS=active GetCtsState()=inactive"}},
        {"other key", 0x43, R"("plug": "none")", 'x', 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string port = c.portKeys.empty() ? "" : R"(, "ports": {"1": {)" + c.portKeys + "}}";
        Load(RackOf({{c.devId, port}}));
        const CardType* type = CardStatsTable[0].currentCardType;
        const int result = CheckModemToggle(DeviceFd, &Controllers[0], 1, c.key, c.level, type->connector);
        EXPECT_EQ(result, c.lines.empty() ? 0 : 1);
        EXPECT_EQ(Logged(), c.lines);
        const std::vector<SimTraceLine> sets = Requests("ReqSetMdmsig");
        const size_t reads = Requests("ReqGetMdmsig").size();
        if (c.key == 'x') {
            EXPECT_TRUE(SimTrace().empty());
        } else {
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(reads, 1u + c.reads);  // the drive reads the word first
            // The inputs are read 3 ms after the drive at the earliest.
            const std::vector<SimTraceLine> trace = SimTrace();
            for (size_t i = 0; i < trace.size(); ++i) {
                if (trace[i].req != "ReqSetMdmsig" || i + 1 >= trace.size()) continue;
                EXPECT_GE(trace[i + 1].timeUs - trace[i].timeUs, 3000);
            }
        }
        ResetBenchState();
    }
}

// A failed read of an input never equals a level.
TEST_F(KeyMonitorTest, FailedInputReadCountsAsAFailure) {
    Load(RackOf({{0x43, R"(, "faults": [{"req": "ReqGetMdmsig", "port": 3, "from": 2, "errno": "EIO"}])"}}));
    EXPECT_EQ(CheckModemToggle(DeviceFd, &Controllers[0], 3, 'D', 0, 2), 1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{" 0: 3 FAIL: DTR=inactive GetDsrState()==active",
                                                  " 0: 3 FAIL: DTR=inactive GetCdState()=active"}));
}

// In debug mode the first failure is shown; the check then takes the message
// away and pauses 5 s so that the operator can read it.
TEST_F(KeyMonitorTest, DebugModeShowsOneMessageThenPauses) {
    Load(RackOf({{0x43, R"(, "plug": "none")"}}));
    DebugMode = 1;
    CaptureStdout();
    long long before = NowUs();
    EXPECT_EQ(CheckModemToggle(DeviceFd, &Controllers[0], 0, 'D', 1, 2), 1);
    const long long failed = NowUs() - before;
    EXPECT_EQ(GetCapturedStdout(), " 0: 0 FAIL: DTR=active GetDsrState()==inactive");
    EXPECT_EQ(MessageShown.load(), 0);
    EXPECT_GE(failed, 5000000);
    EXPECT_EQ(FailureLog.count, 2);
    // Nothing shown: no pause. (On a slow clock: a busy host must not make
    // the few requests look as long as the pause.)
    SimSpeedScope slow(1);
    before = NowUs();
    EXPECT_EQ(CheckModemToggle(DeviceFd, &Controllers[0], 0, 'D', 0, 2), 0);
    EXPECT_LT(NowUs() - before, 5000000);
}

TEST_F(KeyMonitorTest, DebugModeTellsEachToggleOnStandardError) {
    Load(RackOf({{0x67, R"(, "ports": {"1": {"plug": "none"}})"}}));
    DebugMode = 1;
    CaptureStderr();
    CaptureStdout();
    RunMonitor("DS");
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err,
              " Toggling DTR [1] for Port = 0 & Card = 0\n"
              " Toggling DTR [1] for Port = 1 & Card = 0\n"
              " Modem toggle readback failure on port 1\n"
              " Toggling DTR [1] for Port = 2 & Card = 0\n"
              " Toggling DTR [1] for Port = 3 & Card = 0\n");
    EXPECT_EQ(out, " 0: 1 FAIL: DTR=active GetDsrState()==inactive\n Exiting DTR/RTS toggle polling thread.\n");
}

}  // namespace
