// The fixture of the port thread tests: one port thread of a simulated card,
// the trace of its requests folded into steps, the pattern blocks its writes
// carried, waits that ran out, and samples of StatsLock taken meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "threads_fixture.h"

inline constexpr const char* kHalQuadName = "7310240 Halcyon 4J RJ45";
// The transmit FIFO of port 0 never empties. The transmit wait polls without
// a pause: each poll takes 1 ms here, so that a 10 s wait stays a few
// thousand requests.
inline constexpr const char* kTxNeverEmpty =
    R"(, "faults": [{"req": "ReqGetFifoCnt", "port": 0, "set": {"value": 5}, "delayUs": 1000}])";

// One look at StatsLock: whether it was free, and the virtual times just
// before and just after the look.
struct LockSample {
    long long fromUs;
    long long toUs;
    bool free;
};

// Looks at StatsLock every 100 ms on a thread of its own, from its start to
// Stop(), so that reading the trace meanwhile leaves no gap in the samples.
class LockSampler {
public:
    LockSampler() { running_ = pthread_create(&thread_, nullptr, Run, this) == 0; }
    ~LockSampler() { Stop(); }
    std::vector<LockSample> Stop() {
        if (running_) {
            stop_ = true;
            pthread_join(thread_, nullptr);
            running_ = false;
        }
        return samples_;
    }

private:
    static void* Run(void* self) {
        LockSampler* s = static_cast<LockSampler*>(self);
        while (!s->stop_) {
            LockSample sample;
            sample.fromUs = NowUs();
            sample.free = pthread_mutex_trylock(&StatsLock) == 0;
            if (sample.free) pthread_mutex_unlock(&StatsLock);
            sample.toUs = NowUs();
            s->samples_.push_back(sample);
            SleepMs(100);
        }
        return nullptr;
    }

    pthread_t thread_{};
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::vector<LockSample> samples_;  // the sampler's own until it has been joined
};

// Waits until port 0 has begun its `modes`-th pass, then 1 s more (at most
// 60 s in all). Reading the trace takes a while: it looks once a second.
inline void WaitForPass(size_t modes) {
    for (int waited = 0; waited < 60000; waited += 1000) {
        if (Only(PortTrace(SimTrace(), 0, 0), "ReqSetIntfMode").size() >= modes) break;
        SleepMs(1000);
    }
    SleepMs(1000);
}

// Sets StopRequested as the S key does, without queueing for StatsLock
// first: a port thread in its transmit wait polls again at once and holds the
// lock through every poll, so on a busy host a stop that queues for the lock
// can come seconds after the moment it was meant for. The port thread reads
// the flag under the lock all the same. Returns the virtual time just after:
// every clock reading the thread decides on before it sees the stop came
// before that.
inline long long RequestStopNow() {
    StopRequested = 1;
    return NowUs();
}

// The whole seconds in which a port thread's start may lie: from the test's
// clock reading before it created the thread to 100 ms before the thread's
// first request (it pauses that long after taking its start). Mostly one,
// sometimes two; on a busy host more.
inline std::vector<long long> StartSeconds(long long createdUs, long long firstRequestUs) {
    std::vector<long long> seconds;
    for (long long s = WholeSeconds(createdUs); s <= WholeSeconds(firstRequestUs - 100000); ++s) seconds.push_back(s);
    return seconds;
}

class PortThreadTest : public BenchSimTest {
protected:
    const PortStats& Stats(int port = 0) { return CardStatsTable[0].portStats[port]; }

    // Polls the trace every 100 ms of virtual time until `done` holds, at most `maxMs`.
    static bool WaitUntil(const std::function<bool(const std::vector<SimTraceLine>&)>& done, int maxMs) {
        for (int waited = 0; waited <= maxMs; waited += 100) {
            if (done(PortTrace(SimTrace(), 0, 0))) return true;
            SleepMs(100);
        }
        return false;
    }
    static bool WritesAtLeast(const std::vector<SimTraceLine>& port, size_t n) {
        return Only(port, "ReqWriteData").size() >= n;
    }

    // The request names of a port, runs of FIFO polls folded into one "fifo".
    static std::vector<std::string> Steps(const std::vector<SimTraceLine>& port) {
        std::vector<std::string> steps;
        for (const SimTraceLine& l : port) {
            const std::string name = StepName(l);
            if (name == "fifo" && !steps.empty() && steps.back() == "fifo") continue;
            steps.push_back(name);
        }
        return steps;
    }

    // The pattern block each write carried, in order (-1 for anything else).
    static std::vector<int> WrittenBlocks(const std::vector<SimTraceLine>& port) {
        std::vector<std::string> blocks;
        for (int b = 0; b < kPatternBlocks; ++b) blocks.push_back(PatternBlockHex(b));
        std::vector<int> out;
        for (const SimTraceLine& w : Only(port, "ReqWriteData")) {
            int found = -1;
            for (int b = 0; b < kPatternBlocks && found < 0; ++b)
                if (WrittenHex(w, kBlockBytes) == blocks[b]) found = b;
            out.push_back(found);
        }
        return out;
    }

    // Runs port 0 of a card with these rack keys until its second pass has
    // begun (and 1 s more), then stops it: what it printed, and `samples` of
    // StatsLock meanwhile.
    std::string RunTwoPasses(const std::string& extra, int debug, std::vector<LockSample>* samples = nullptr) {
        Load(RackOf({{0x67, extra}}));
        DebugMode = debug;
        ::testing::internal::CaptureStdout();
        {
            LockSampler sampler;
            PortThreadRun run(0);
            WaitForPass(2);
            RequestStop();
            run.Join();
            if (samples != nullptr) *samples = sampler.Stop();
        }
        return ::testing::internal::GetCapturedStdout();
    }

    void ExpectNoFailure() {
        EXPECT_EQ(Stats().errors, 0u);
        EXPECT_EQ(TestTotals.txErrs, 0u);
        EXPECT_EQ(TestTotals.rxErrs, 0u);
        EXPECT_EQ(TestTotals.cmpErrs, 0u);
        EXPECT_EQ(CardStatsTable[0].failed, 0);
    }
    void ExpectMarked(const char* text = "IO Transfer Test Failed") {
        EXPECT_EQ(CardStatsTable[0].failed, -1);
        EXPECT_STREQ(CardStatsTable[0].failureText, text);
    }
};

// The FIFO polls of one wait that ran out, and the request just before the
// wait began. The wait runs out at the first poll after more than 9 whole
// seconds (by the thread's clock readings) have passed since its start: the
// last poll lies at least 10 whole seconds after the request before the wait,
// and the poll two before the last (whose reading the next poll's check used)
// not more than 9 after the first. Both bounds follow from the order of the
// requests, whatever the host's delays.
inline void ExpectWaitRanOut(const SimTraceLine& before, const std::vector<SimTraceLine>& polls) {
    ASSERT_GE(polls.size(), 3u);
    EXPECT_GE(WholeSeconds(polls.back().timeUs) - WholeSeconds(before.timeUs), 10);
    EXPECT_LE(WholeSeconds(polls[polls.size() - 3].timeUs) - WholeSeconds(polls.front().timeUs), 9);
}

// The requests of `port` from `from` (inclusive) to `to` (exclusive) named `req`.
inline std::vector<SimTraceLine> Between(const std::vector<SimTraceLine>& port, long long from, long long to,
                                  const std::string& req) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& l : port)
        if (l.req == req && l.timeUs >= from && l.timeUs < to) out.push_back(l);
    return out;
}

// The looks that lie wholly well inside [fromUs, toUs]: all found the lock
// free, or all found it taken.
inline void ExpectLockInside(const std::vector<LockSample>& samples, long long fromUs, long long toUs, bool free) {
    int inside = 0;
    for (const LockSample& s : samples) {
        if (s.fromUs < fromUs + 200000 || s.toUs > toUs - 200000) continue;
        ++inside;
        EXPECT_EQ(s.free, free) << "from " << s.fromUs << " to " << s.toUs;
    }
    EXPECT_GE(inside, 3);
}
