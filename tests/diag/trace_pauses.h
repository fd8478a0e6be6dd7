// Checks of the pauses between a port's traced requests: the shortest gap
// seen after each kind of step, held against the pause the program must keep
// there. Gaps are read on the simulator's clock between two requests of one
// thread, so a busy host can only lengthen them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "diag_sim_fixture.h"

inline bool Is(const SimTraceLine& line, const char* req) { return line.req == req; }
inline bool IsPriority(const SimTraceLine& line) { return TraceInt(line, "priority") == 1; }
inline bool IsChunkWrite(const SimTraceLine& line) { return Is(line, "ReqWriteData") && !IsPriority(line); }
inline bool IsChunkRead(const SimTraceLine& line) { return Is(line, "ReqReadData") && !IsPriority(line); }

class PauseTable {
public:
    // Each kind of step with the least pause (µs) that must come after it.
    explicit PauseTable(std::initializer_list<std::pair<const std::string, long long>> minimums) {
        for (const auto& [kind, us] : minimums) gaps_[kind].minimumUs = us;
    }
    // Counts the gap from `prev` to `line` as one of `kind` (nothing when
    // `kind` is null).
    void Add(const char* kind, const SimTraceLine& prev, const SimTraceLine& line) {
        if (kind == nullptr) return;
        Gap& gap = gaps_.at(kind);
        const long long us = line.timeUs - prev.timeUs;
        if (gap.seen++ == 0 || us < gap.shortestUs) gap.shortestUs = us;
    }
    // Every kind was seen, and never with less than its pause.
    void ExpectEveryPauseKept() const {
        for (const auto& [kind, gap] : gaps_) {
            SCOPED_TRACE(kind);
            EXPECT_GE(gap.seen, 1) << "never seen";
            EXPECT_GE(gap.shortestUs, gap.minimumUs);
        }
    }

private:
    struct Gap {
        long long minimumUs = 0;
        long long shortestUs = -1;
        int seen = 0;
    };
    std::map<std::string, Gap> gaps_;
};
