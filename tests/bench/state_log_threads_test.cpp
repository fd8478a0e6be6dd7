// The failure log written by several threads at once: every message lands
// whole in a slot of its own, the count stays exact, and in debug mode exactly
// one message is printed while MessageShown holds.
#include <gtest/gtest.h>
#include <pthread.h>

#include <set>
#include <string>

#include "bench_state.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr int kThreads = 4;
constexpr int kPerThread = 50;

void* Writer(void* arg) {
    const int id = *static_cast<int*>(arg);
    for (int i = 0; i < kPerThread; ++i) LogFailure("thread %d message %d", id, i);
    return nullptr;
}

void RunWriters() {
    pthread_t threads[kThreads];
    int ids[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        ids[t] = t;
        ASSERT_EQ(pthread_create(&threads[t], nullptr, Writer, &ids[t]), 0);
    }
    for (pthread_t& t : threads) pthread_join(t, nullptr);
}

TEST(BenchLogThreadsTest, EveryMessageLandsWhole) {
    ClearFailureLog();
    MessageShown = 0;
    DebugMode = 1;
    CaptureStdout();
    RunWriters();
    const std::string out = GetCapturedStdout();
    DebugMode = 0;
    ASSERT_EQ(FailureLog.count, kThreads * kPerThread);
    std::set<std::string> seen;
    for (int s = 0; s < FailureLog.count; ++s) seen.insert(FailureLog.slots[s]);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string m = "thread " + std::to_string(t) + " message " + std::to_string(i);
            EXPECT_TRUE(seen.count(m)) << m;
        }
    }
    // One message printed: the first to take the lock.
    EXPECT_TRUE(seen.count(out)) << out;
    EXPECT_EQ(MessageShown.load(), 1);
    MessageShown = 0;
    ClearFailureLog();
}

}  // namespace
