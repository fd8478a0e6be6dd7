// Helpers of the card and port thread tests: running a port thread on a
// thread of its own, the virtual time, and the request trace of one port.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "bench_sim_fixture.h"
#include "card_threads.h"
#include "sleep_ms.h"

// Virtual microseconds now (the simulator's clock, as the trace shows it).
inline long long NowUs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}
inline long long WholeSeconds(long long us) { return us / 1000000; }

// Requests the program makes on one port of one controller, in order.
inline std::vector<SimTraceLine> PortTrace(const std::vector<SimTraceLine>& trace, int ctl, int port) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& l : trace)
        if (l.ctl == ctl && l.port == port) out.push_back(l);
    return out;
}

inline std::vector<SimTraceLine> Only(const std::vector<SimTraceLine>& lines, const std::string& req, int cmd = -2) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& l : lines)
        if (l.req == req && (cmd == -2 || l.cmd == cmd)) out.push_back(l);
    return out;
}

// Short names of requests: "mode", "flushtx", "flushrx", "fifo", "write",
// "read", "mdmsig", "loop=1"/"loop=0", or the request's name.
inline std::string StepName(const SimTraceLine& l) {
    if (l.req == "ReqSetIntfMode") return "mode";
    if (l.req == "ReqChannelCommand" && l.cmd == 1) return "flushtx";
    if (l.req == "ReqChannelCommand" && l.cmd == 0) return "flushrx";
    if (l.req == "ReqGetFifoCnt") return "fifo";
    if (l.req == "ReqWriteData") return "write";
    if (l.req == "ReqReadData") return "read";
    if (l.req == "ReqGetMdmsig") return "mdmsig";
    if (l.req == "ReqSetInternalLoopback") return "loop=" + std::to_string(l.value);
    return l.req;
}

// The data bytes of a traced write (raw trace) as hex text.
inline std::string WrittenHex(const SimTraceLine& l, int count) { return l.raw.substr(32, 2 * count); }

// The pattern's block b as hex text, as the raw trace shows it.
inline std::string PatternBlockHex(int b) {
    uint8_t pattern[kPatternBytes];
    BuildPortPattern(pattern);
    std::string hex;
    char two[3];
    for (int i = 0; i < kBlockBytes; ++i) {
        snprintf(two, sizeof two, "%02x", pattern[b * kBlockBytes + i]);
        hex += two;
    }
    return hex;
}

// A port thread of a card running on a thread of its own. Join() waits for
// its end (S, TestDuration).
class PortThreadRun {
public:
    explicit PortThreadRun(int port, int card = 0) {
        arg_ = BenchThreadArg{DeviceFd, Controllers[card].index, port, CardStatsTable[card].currentCardType,
                              &Controllers[card], 0, &CardStatsTable[card].portStats[port]};
        startUs_ = NowUs();
        started_ = pthread_create(&thread_, nullptr, PortIoThread, &arg_) == 0;
        EXPECT_TRUE(started_);
    }
    // A run still going when the test gives up is stopped first.
    ~PortThreadRun() {
        if (started_) {
            StatsLockGuard lock;
            StopRequested = 1;
        }
        Join();
    }
    void Join() {
        if (started_) pthread_join(thread_, nullptr);
        started_ = false;
    }
    long long StartUs() const { return startUs_; }

private:
    BenchThreadArg arg_;
    pthread_t thread_{};
    bool started_ = false;
    long long startUs_ = 0;
};

inline void RequestStop() {
    StatsLockGuard lock;
    StopRequested = 1;
}
