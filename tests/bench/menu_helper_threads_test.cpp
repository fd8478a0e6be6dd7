// The threaded tests end their key-monitor and statistics threads and wait
// for them before the terminal is restored: a helper left running could read
// the first key of the next answer or draw over the results.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <termios.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench_session.h"
#include "console.h"
#include "bench_sim_fixture.h"
#include "screen_capture.h"
#include "stdio_script.h"
#include "test_menu.h"
#include "threaded_test.h"

namespace {

constexpr const char* kStatisticsKeyLine = "Press 'S' to stop test - 'D' to toggle DTR - 'R' to toggle RTS\n";
constexpr const char* kHaltLine = " \n\n Sending signal to halt test - Please Wait.\n";

struct Event {
    std::string what;  // "create", "cancel", "join", "terminal" or "close"
    pthread_t thread;  // the thread created, cancelled or joined
    pthread_t caller;
    long long us;      // virtual time
};

std::mutex EventsLock;
std::vector<Event> Events;
bool Recording = false;

void Record(const char* what, pthread_t thread) {
    std::lock_guard<std::mutex> lock(EventsLock);
    if (Recording) Events.push_back({what, thread, pthread_self(), NowUs()});
}

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Looked up before main, so before any thread exists.
const auto RealCancel = Next<int (*)(pthread_t)>("pthread_cancel");
const auto RealJoin = Next<int (*)(pthread_t, void**)>("pthread_join");
const auto RealTcsetattr = Next<int (*)(int, int, const struct termios*)>("tcsetattr");
const auto RealCreate = Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
const auto RealClose = Next<int (*)(int)>("close");

}  // namespace

// The test binary's own definitions come first: they note the call and hand
// it on.
extern "C" int pthread_cancel(pthread_t thread) {
    Record("cancel", thread);
    return RealCancel(thread);
}

extern "C" int pthread_join(pthread_t thread, void** result) {
    int rc = RealJoin(thread, result);
    Record("join", thread);
    return rc;
}

extern "C" int tcsetattr(int fd, int action, const struct termios* settings) {
    Record("terminal", pthread_t{});
    return RealTcsetattr(fd, action, settings);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
    int rc = RealCreate(thread, attr, body, arg);
    if (rc == 0) Record("create", *thread);
    return rc;
}

// Only the device's descriptor is noted.
extern "C" int close(int fd) {
    if (fd >= 0 && fd == DeviceFd) Record("close", pthread_t{});
    return RealClose(fd);
}

namespace {

class HelperThreadsTest : public BenchSimTest {
protected:
    void SetUp() override {
        BenchSimTest::SetUp();
        Load(RackOf({{0x46}}));
        ArmExitGuard(true);
    }
    void TearDown() override {
        ArmExitGuard(false);
        BenchSimTest::TearDown();
    }

    std::vector<Event> RunMenu(const std::string& input) {
        ScriptStdin(input);
        {
            std::lock_guard<std::mutex> lock(EventsLock);
            Events.clear();
            Recording = true;
        }
        testing::internal::CaptureStdout();
        RunTestMenu();
        std::string out = testing::internal::GetCapturedStdout();
        std::lock_guard<std::mutex> lock(EventsLock);
        Recording = false;
        return Events;
    }

    // The terminal is switched to raw keys once and restored once, and every
    // cancelled thread is joined after its cancel and before the restore;
    // returns the number cancelled.
    static int CheckHelpersJoinedBeforeRestore(const std::vector<Event>& events) {
        size_t restore = events.size();
        int changes = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].what != "terminal") continue;
            restore = i;
            ++changes;
        }
        EXPECT_EQ(changes, 2) << "raw keys, then the restore";
        EXPECT_LT(restore, events.size()) << "the terminal was not restored";
        int cancelled = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].what != "cancel") continue;
            ++cancelled;
            EXPECT_LT(i, restore);
            bool joined = false;
            for (size_t j = i + 1; j < restore; ++j)
                if (events[j].what == "join" && pthread_equal(events[j].thread, events[i].thread)) joined = true;
            EXPECT_TRUE(joined) << "cancelled thread " << i << " not joined before the restore";
        }
        return cancelled;
    }
};

TEST_F(HelperThreadsTest, IoTestEndsBothHelpersBeforeTheRestore) {
    // IO, RS232, one second.
    std::vector<Event> events = RunMenu("0\n0\n1\n");
    EXPECT_EQ(CheckHelpersJoinedBeforeRestore(events), 2);
    EXPECT_EQ(StatisticsEnabled.load(), 1);
}

TEST_F(HelperThreadsTest, ShowEepromEndsTheKeyMonitorBeforeTheRestore) {
    std::vector<Event> events = RunMenu("2\n");
    EXPECT_EQ(CheckHelpersJoinedBeforeRestore(events), 1);
}

// The menu starts the card threads 20 ms apart, then the key monitor and,
// 10 ms later, the statistics thread (the pauses as lower bounds on the
// times of the menu's own thread creations).
TEST_F(HelperThreadsTest, ThreadsStartApart) {
    Load(RackOf({{0x46}, {0x46}, {0x46}}));
    const pthread_t menu = pthread_self();
    std::vector<Event> created;
    for (const Event& e : RunMenu("0\n0\n1\n"))
        if (e.what == "create" && pthread_equal(e.caller, menu)) created.push_back(e);
    ASSERT_EQ(created.size(), 3u + 2);  // three card threads, the key monitor, the statistics thread
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(created[i].us - created[i - 1].us, 20000) << i;
    EXPECT_GE(created[4].us - created[3].us, 10000);
}

// The exit handler: the statistics thread stops drawing, a shown message is
// taken away, the device is closed and then the terminal restored.
TEST_F(HelperThreadsTest, ExitCleanupClosesTheDeviceThenRestoresTheTerminal) {
    ScriptStdin("");
    SetRawKeyboard();
    StatisticsEnabled = 1;
    MessageShown = 1;
    {
        std::lock_guard<std::mutex> lock(EventsLock);
        Events.clear();
        Recording = true;
    }
    ExitCleanup();
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(EventsLock);
        Recording = false;
        events = Events;
    }
    DeviceFd = -1;  // closed: the next test opens it again
    EXPECT_EQ(StatisticsEnabled.load(), 0);
    EXPECT_EQ(MessageShown.load(), 0);
    EXPECT_EQ(RawKeyboardActive.load(), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "close");
    EXPECT_EQ(events[1].what, "terminal");
}

// The IO test as the menu runs it, with the keys typed from the start.
class StatisticsEndTest : public HelperThreadsTest {
protected:
    struct Ended {
        std::vector<Event> events;
        std::string out;
        pthread_t stats;
        long long endUs;  // when the test was over
    };
    Ended RunIoTest(const std::string& keys, int seconds) {
        KeyPipe pipe;
        pipe.Type(keys);
        InterfaceMode = 1;
        TestDuration = seconds;
        StatisticsEnabled = 1;
        {
            std::lock_guard<std::mutex> lock(EventsLock);
            Events.clear();
            Recording = true;
        }
        Ended ended;
        TimedCapture out;
        out.Start();
        ThreadedTestRun run{};
        StartThreadedTest(TestIo, &run);
        ended.stats = run.stats;
        EndThreadedTest(&run);
        ended.endUs = NowUs();
        ended.out = out.Stop();
        std::lock_guard<std::mutex> lock(EventsLock);
        Recording = false;
        ended.events = Events;
        return ended;
    }
    static int CountEvents(const std::vector<Event>& events, const std::string& what, pthread_t thread) {
        int n = 0;
        for (const Event& e : events) n += e.what == what && pthread_equal(e.thread, thread);
        return n;
    }
};

// After S the statistics thread is waited for, not cut off: the last drawing
// and then its halt line come before the terminal is restored.
TEST_F(StatisticsEndTest, AfterStopTheHaltLineFollowsTheLastDrawing) {
    const Ended ended = RunIoTest("S", 0);
    EXPECT_EQ(CheckHelpersJoinedBeforeRestore(ended.events), 1);  // the key monitor, which had ended
    EXPECT_EQ(CountEvents(ended.events, "cancel", ended.stats), 0);
    EXPECT_EQ(CountEvents(ended.events, "join", ended.stats), 1);
    const std::string tail = std::string(kStatisticsKeyLine) + kHaltLine;
    ASSERT_GE(ended.out.size(), tail.size()) << ended.out;
    EXPECT_EQ(ended.out.substr(ended.out.size() - tail.size()), tail);
    EXPECT_EQ(CountOf(ended.out, kHaltLine), 1);
}

// A test ended by its length: both helpers are cancelled at once, before the
// statistics thread has drawn (it first draws 3 s after its start), and
// nothing follows the card threads' end but the restore. On a slow clock, so
// that a busy host does not stretch the bound.
TEST_F(StatisticsEndTest, LengthEndsBothHelpersPromptly) {
    SimSpeedScope slow(1);
    const Ended ended = RunIoTest("", 1);
    EXPECT_EQ(CheckHelpersJoinedBeforeRestore(ended.events), 2);
    EXPECT_EQ(CountEvents(ended.events, "cancel", ended.stats), 1);
    EXPECT_EQ(ended.out.find(kStatisticsKeyLine), std::string::npos) << ended.out;
    EXPECT_EQ(ended.out.find(kHaltLine), std::string::npos) << ended.out;
    long long lastPortRequest = 0;
    for (const SimTraceLine& l : SimTrace())
        if (l.port >= 0) lastPortRequest = l.timeUs;
    EXPECT_LT(ended.endUs - lastPortRequest, 1000000);  // well inside the 3 s before a first drawing
}

}  // namespace
