// The statistics screen and thread, and how both helper threads end when the
// menu cancels them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helper_threads.h"
#include "screen_capture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* kKeyLine = "Press 'S' to stop test - 'D' to toggle DTR - 'R' to toggle RTS\n";
constexpr const char* kHaltLine = " \n\n Sending signal to halt test - Please Wait.\n";

// Waits (at most 20 s of virtual time) for `drawings` whole drawings on the capture.
bool WaitForDrawing(TimedCapture& out, int drawings = 1) {
    for (int waited = 0; waited < 20000; waited += 50) {
        if (CountOf(out.Text(), kKeyLine) >= drawings) return true;
        SleepMs(50);
    }
    return false;
}

// The most drawings a thread started at `startUs` can make up to `stopUs`
// (a time at which the stop was already set), when it pauses `firstMs` before
// the first and at least `periodMs` between two: those begun by then, and the
// one the stop may still find. The pauses are lower bounds, so host delays
// only make drawings fewer.
long long MostDrawings(long long startUs, long long stopUs, int firstMs, int periodMs) {
    const long long firstUs = startUs + firstMs * 1000LL;
    if (stopUs < firstUs) return 1;
    return 1 + (stopUs - firstUs) / (periodMs * 1000LL) + 1;
}

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(Controllers, 0, sizeof Controllers);
        memset(CardStatsTable, 0, sizeof CardStatsTable);
        ResetBenchState();
        DebugMode = 0;
        CardCount = 0;
    }
    void TearDown() override {
        ResetBenchState();
        DebugMode = 0;
        CardCount = 0;
    }
    // Card i as a board of this device id, without touching the driver.
    void AddCard(int devId) {
        const int i = CardCount++;
        Controllers[i].devID = devId;
        Controllers[i].index = i;
        ASSERT_TRUE(ConfigureCard(i));
    }
    static void Stop() {
        StatsLockGuard lock;
        StopRequested = 1;
    }
};

TEST_F(StatisticsTest, ScreenForTwoEightPortCards) {
    AddCard(0x45);
    AddCard(0x62);
    PortStats* p = CardStatsTable[0].portStats;
    p[0] = PortStats{0, 1, 0, 'A', 1024, 768, 1};
    p[1] = PortStats{1, 0, 1, 0, 0, 0, 0};
    p[2] = PortStats{2, 0, 0, 0x7F, 12345678, 99, 0};
    p[3] = PortStats{3, 0, 0, ' ', 0, 0, 0};
    p[4] = PortStats{4, 0, 0, '~', 0, 0, 0};
    p[5] = PortStats{5, 0, 0, static_cast<char>(0xE9), 0, 0, 0};
    CardStatsTable[1].portStats[7] = PortStats{7, 1, 1, 'z', 256, 256, 0};
    TestTotals = TestTotalsRecord{1024, 768, 1, 3, 2};
    const std::string dashes(79, '-');
    const std::string columns = "Port Write    Read  Errors DTR RTS DAT | Port Write    Read  Errors DTR RTS DAT\n";
    const std::string zero = "      0       0       0  0   0    ";
    const std::string expectedBody =
        "\n"
        "*** 45: 7310100 Zephyrin Octa ***\n" + columns + dashes + "\n" +
        " 0    1024     768       1  1   0   A  |  1 " + "      0       0       0  0   1    " + "\n" +
        " 2 12345678      99       0  0   0      |  3 " + zero + "\n" +
        " 4       0       0       0  0   0   ~  |  5 " + zero + "\n" +
        " 6 " + zero + "  |  7 " + zero + "\n" + dashes + "\n" +
        "*** 62: 7310163 Halcyon 8  Ext Intf ***\n" + columns + dashes + "\n" +
        " 0 " + zero + "  |  1 " + zero + "\n" +
        " 2 " + zero + "  |  3 " + zero + "\n" +
        " 4 " + zero + "  |  5 " + zero + "\n" +
        " 6 " + zero + "  |  7     256     256       0  1   1   z\n" + dashes + "\n" +
        "Tx-total=1024  Tx-errs=1  Rx-total=768  Rx-errs=2  Cmp-Errs=3\n" + kKeyLine;

    CaptureStdout();
    DrawStatistics();
    const std::string screen = GetCapturedStdout();
    EXPECT_EQ(screen, "\33[2J\33[1;1H Tidewarden Bench Test v2.10\n" + expectedBody);
    int lines = 0;
    for (char c : screen) lines += c == '\n';
    EXPECT_EQ(lines, 2 + 2 * 8 + 2);

    DebugMode = 1;  // no clearing, no banner
    CaptureStdout();
    DrawStatistics();
    EXPECT_EQ(GetCapturedStdout(), expectedBody);
}

// A drawing takes StatsLock for each port's counters and for the totals: while
// another thread holds it, the drawing goes no further than the lines before
// the first port's counters (the card's header lines), or without cards the
// lines before the totals.
TEST_F(StatisticsTest, DrawingWaitsForTheLockAtCountersAndTotals) {
    struct Case {
        const char* what;
        int cards;
        std::string before;  // what is shown while the lock is held
    };
    const std::string dashes(79, '-');
    const Case cases[] = {
        {"no card", 0, "\33[2J\33[1;1H Tidewarden Bench Test v2.10\n\n"},
        {"one card", 1,
         "\33[2J\33[1;1H Tidewarden Bench Test v2.10\n\n*** 67: 7310240 Halcyon 4J RJ45 ***\n"
         "Port Write    Read  Errors DTR RTS DAT | Port Write    Read  Errors DTR RTS DAT\n" + dashes + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardCount = 0;
        if (c.cards) AddCard(0x67);
        TimedCapture out;
        out.Start();
        pthread_t drawing;
        pthread_mutex_lock(&StatsLock);
        ASSERT_EQ(pthread_create(&drawing, nullptr, [](void*) -> void* { DrawStatistics(); return nullptr; }, nullptr), 0);
        for (int waited = 0; waited < 2000 && out.Text() != c.before; waited += 10) SleepMs(10);
        SleepMs(500);  // time enough to go further, were the lock not needed
        const std::string held = out.Text();
        pthread_mutex_unlock(&StatsLock);
        pthread_join(drawing, nullptr);
        EXPECT_EQ(held, c.before);
        EXPECT_EQ(CountOf(out.Stop(), kKeyLine), 1);
    }
}

// The first drawing 3 s after the start, then one per 250 ms: no more than
// that period allows, and more than a period of 500 ms ever could; on S the
// halt line follows the last drawing, and the thread ends by itself.
// The counted window runs 3 s on a slow clock. Pauses are lower bounds of
// virtual time, so a busy host only makes drawings fewer: the upper bound
// holds whatever the host does, and the lower one has a margin of about four
// drawings, which at speed 1 only a full second of host delays to the thread
// within those 3 s could eat up.
TEST_F(StatisticsTest, DrawsEveryQuarterSecondUntilStopped) {
    AddCard(0x67);
    StatisticsEnabled = 1;
    TimedCapture out;
    out.Start();
    HelperThread stats(StatisticsThread);
    ASSERT_TRUE(WaitForDrawing(out));
    SimSpeedScope slow(1);
    SleepMs(3000);
    ASSERT_TRUE(WaitForDrawing(out, 2));
    const long long stopUs = NowUs();
    Stop();
    const long long stoppedUs = NowUs();
    EXPECT_TRUE(stats.JoinEnded());
    const std::string text = out.Stop();
    const auto chunks = out.Chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_GE(chunks[0].us - stats.StartUs(), 3000000);
    const int drawings = CountOf(text, kKeyLine);
    EXPECT_EQ(CountOf(text, "\33[2J\33[1;1H Tidewarden Bench Test v2.10\n"), drawings);
    EXPECT_LE(drawings, MostDrawings(stats.StartUs(), stoppedUs, 3000, 250));
    EXPECT_GT(drawings, MostDrawings(stats.StartUs(), stoppedUs, 3000, 500))
        << "drawings in the " << (stoppedUs - stats.StartUs()) / 1000 << " ms up to S";
    ASSERT_GE(text.size(), strlen(kKeyLine) + strlen(kHaltLine));
    EXPECT_EQ(text.substr(text.size() - strlen(kKeyLine) - strlen(kHaltLine)), std::string(kKeyLine) + kHaltLine);
    EXPECT_GE(out.TimeOf(kHaltLine), stopUs);  // the halt line came after S
}

// After S the screen is drawn once more, then the halt line follows. S comes
// while the thread waits out its 5 s debug pause after the first drawing,
// together with counters no drawing before S can show (each try starts from
// zero counters). That first drawing ends 3 s after the start at the
// earliest, so its pause lasts at least until 8 s after the start: an S set
// before then found the thread pausing, unless the host held the thread
// between that drawing and its stop check until after S. The test waits 1 s
// after it saw the first drawing, so that the thread has made its stop check
// and begun to pause. A try in which a busy host held the test back past the
// pause, or held the thread past S before its stop check, is tried again.
TEST_F(StatisticsTest, DrawsOnceMoreAfterS) {
    SimSpeedScope slow(5);
    AddCard(0x67);
    bool inPause = false;
    std::string late;  // what each try the host spoilt showed
    for (int attempt = 0; attempt < 3 && !inPause; ++attempt) {
        ResetBenchState();
        for (PortStats& p : CardStatsTable[0].portStats) p.written = p.read = p.errors = 0;
        StatisticsEnabled = 1;
        DebugMode = 1;
        TimedCapture out;
        out.Start();
        HelperThread stats(StatisticsThread);
        ASSERT_TRUE(WaitForDrawing(out));
        SleepMs(1000);
        {
            StatsLockGuard lock;
            StopRequested = 1;
            TestTotals.txTotal = 4242;
            CardStatsTable[0].portStats[0].written = 4242;
        }
        const long long stopUs = NowUs();
        ASSERT_TRUE(stats.JoinEnded());
        const std::string text = out.Stop();
        const long long pauseEndUs = stats.StartUs() + 8000000;  // the earliest end of the pause
        if (stopUs >= pauseEndUs) {
            late += "S " + std::to_string(stopUs - stats.StartUs()) + " us after the start; ";
            continue;
        }
        // A thread that found S at its stop check right after its first
        // drawing prints the halt line at once: one drawing, and the halt
        // line before any pause after it could have ended. Once paused, the
        // thread cannot print it before 8 s after its start.
        const long long haltUs = out.TimeOf(kHaltLine);
        if (CountOf(text, kKeyLine) == 1 && haltUs >= 0 && haltUs < pauseEndUs) {
            late += "halt line " + std::to_string(haltUs - stats.StartUs()) + " us after the start, one drawing; ";
            continue;
        }
        inPause = true;
        EXPECT_EQ(CountOf(text, kKeyLine), 2) << text;
        const size_t previous = text.find(kKeyLine);
        ASSERT_NE(previous, std::string::npos);
        const std::string last = text.substr(previous + strlen(kKeyLine));
        EXPECT_NE(last.find("\n 0    4242       0       0"), std::string::npos) << last;
        const std::string end =
            std::string("Tx-total=4242  Tx-errs=0  Rx-total=0  Rx-errs=0  Cmp-Errs=0\n") + kKeyLine + kHaltLine;
        ASSERT_GE(last.size(), end.size()) << last;
        EXPECT_EQ(last.substr(last.size() - end.size()), end);
    }
    EXPECT_TRUE(inPause) << "the host never let the test set S while the thread paused after its first drawing: "
                         << late;
}

TEST_F(StatisticsTest, DebugModeDrawsEveryFiveSecondsWithoutClearing) {
    AddCard(0x67);
    StatisticsEnabled = 1;
    DebugMode = 1;
    TimedCapture out;
    out.Start();
    HelperThread stats(StatisticsThread);
    ASSERT_TRUE(WaitForDrawing(out));
    SleepMs(11000);
    ASSERT_TRUE(WaitForDrawing(out, 2));
    Stop();
    const long long stoppedUs = NowUs();
    EXPECT_TRUE(stats.JoinEnded());
    const std::string text = out.Stop();
    const int drawings = CountOf(text, kKeyLine);
    EXPECT_LE(drawings, MostDrawings(stats.StartUs(), stoppedUs, 3000, 5000));
    EXPECT_EQ(text.find("\33["), std::string::npos);
    EXPECT_EQ(text.find("Tidewarden Bench Test"), std::string::npos);
    EXPECT_EQ(text.rfind(std::string("\n*** 67: ") + CardTypeTable[14].name, 0), 0u);
}

// While a failure message is on screen nothing is drawn; without
// StatisticsEnabled nothing ever is, and S still ends the thread.
TEST_F(StatisticsTest, HeldByAShownMessageOrWhenDisabled) {
    AddCard(0x67);
    {
        StatisticsEnabled = 1;
        MessageShown = 1;
        TimedCapture out;
        out.Start();
        HelperThread stats(StatisticsThread);
        SleepMs(4000);
        EXPECT_EQ(out.Text(), "");
        {
            StatsLockGuard lock;
            MessageShown = 0;
        }
        EXPECT_TRUE(WaitForDrawing(out));
        Stop();
        EXPECT_TRUE(stats.JoinEnded());
    }
    {
        ResetBenchState();
        TimedCapture out;
        out.Start();
        HelperThread stats(StatisticsThread);
        SleepMs(3500);
        Stop();
        EXPECT_TRUE(stats.JoinEnded());
        EXPECT_EQ(out.Stop(), kHaltLine);
    }
}

// The menu cancels and joins both helper threads at any moment: they end in a
// pause, never holding StatsLock or in the middle of a drawing.
TEST_F(StatisticsTest, CancelledThreadsEndInAPause) {
    for (int i = 0; i < 16; ++i) AddCard(0x41);  // 512 port lines: drawings take a while
    StatisticsEnabled = 1;
    KeyPipe keys;
    for (int delay : {0, 1000, 3000, 3050, 3100, 3170, 3240, 3300, 3333, 3410, 3500, 3620, 3700, 3810}) {
        SCOPED_TRACE(delay);
        TimedCapture out;
        out.Start();
        HelperThread monitor(KeyMonitorThread);
        HelperThread stats(StatisticsThread);
        SleepMs(delay);
        stats.CancelAndJoin();
        monitor.CancelAndJoin();
        EXPECT_TRUE(stats.WasCancelled());
        EXPECT_TRUE(monitor.WasCancelled());
        EXPECT_EQ(pthread_mutex_trylock(&StatsLock), 0);
        pthread_mutex_unlock(&StatsLock);
        const std::string text = out.Stop();
        const int drawings = CountOf(text, kKeyLine);
        if (drawings > 0) {
            EXPECT_EQ(text.substr(text.size() - strlen(kKeyLine)), kKeyLine);  // whole drawings only
            EXPECT_EQ(CountOf(text, "Tidewarden Bench Test"), drawings);
        } else {
            EXPECT_EQ(text, "");
        }
        EXPECT_EQ(StopRequested.load(), 0);
    }
}

// A cancel ends a long pause at once: the debug mode's 5 s between drawings
// and between key polls. (On a slow clock, so that a busy host cannot stretch
// the cancel past the bound or the test's steps past the next drawing.)
TEST_F(StatisticsTest, CancelEndsADebugPauseEarly) {
    SimSpeedScope slow(2);
    AddCard(0x67);
    StatisticsEnabled = 1;
    DebugMode = 1;
    KeyPipe keys;
    TimedCapture out;
    out.Start();
    HelperThread monitor(KeyMonitorThread);
    HelperThread stats(StatisticsThread);
    ASSERT_TRUE(WaitForDrawing(out));
    SleepMs(600);  // after the first drawing, inside both 5 s pauses
    const long long cancelUs = NowUs();
    stats.CancelAndJoin();
    monitor.CancelAndJoin();
    EXPECT_LT(NowUs() - cancelUs, 3000000);
    EXPECT_EQ(CountOf(out.Stop(), kKeyLine), 1);
}

// Cancelling and joining a thread that already ended by itself is safe.
TEST_F(StatisticsTest, CancelAfterItsOwnEnd) {
    AddCard(0x67);
    KeyPipe keys;
    keys.Type("S");
    TimedCapture out;
    out.Start();
    HelperThread monitor(KeyMonitorThread);
    HelperThread stats(StatisticsThread);
    ASSERT_TRUE(stats.WaitEnded());  // S read at the first poll; the statistics thread saw it
    ASSERT_TRUE(monitor.WaitEnded());
    stats.CancelAndJoin();
    monitor.CancelAndJoin();
    EXPECT_FALSE(stats.WasCancelled());
    EXPECT_FALSE(monitor.WasCancelled());
    EXPECT_EQ(StopRequested.load(), 1);
    EXPECT_EQ(out.Stop(), kHaltLine);
}

}  // namespace
