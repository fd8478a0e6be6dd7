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

#include "bench_sim_fixture.h"
#include "stdio_script.h"
#include "test_menu.h"

namespace {

struct Event {
    std::string what;  // "cancel", "join" or "terminal"
    pthread_t thread;
};

std::mutex EventsLock;
std::vector<Event> Events;
bool Recording = false;

void Record(const char* what, pthread_t thread) {
    std::lock_guard<std::mutex> lock(EventsLock);
    if (Recording) Events.push_back({what, thread});
}

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Looked up before main, so before any thread exists.
const auto RealCancel = Next<int (*)(pthread_t)>("pthread_cancel");
const auto RealJoin = Next<int (*)(pthread_t, void**)>("pthread_join");
const auto RealTcsetattr = Next<int (*)(int, int, const struct termios*)>("tcsetattr");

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

    // Every cancelled thread is joined after its cancel and before the last
    // terminal change (the restore); returns the number cancelled.
    static int CheckHelpersJoinedBeforeRestore(const std::vector<Event>& events) {
        size_t restore = events.size();
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].what == "terminal") restore = i;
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

}  // namespace
