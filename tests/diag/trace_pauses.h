// Checks of the pauses between a port's traced requests: the shortest gap
// seen after each kind of step, held against the pause the program must keep
// there, and for a pause repeated many times the median gap, held against
// the most it may take. Gaps are read on the simulator's clock between two
// requests of one thread, so a busy host can only lengthen them, and it
// lengthens the odd gap where the delay it makes falls: the median of many
// gaps stays near the pause unless every pause is longer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "diag_sim_fixture.h"

inline bool Is(const SimTraceLine& line, const char* req) { return line.req == req; }
inline bool IsPriority(const SimTraceLine& line) { return TraceInt(line, "priority") == 1; }
inline bool IsChunkWrite(const SimTraceLine& line) { return Is(line, "ReqWriteData") && !IsPriority(line); }
inline bool IsChunkRead(const SimTraceLine& line) { return Is(line, "ReqReadData") && !IsPriority(line); }

// The pause that must follow one kind of step: the least gap (µs) and, when
// not 0, the most the median gap may be. A median needs many gaps: at least
// kGapsForAMedian.
struct Pause {
    long long minimumUs;
    long long medianAtMostUs = 0;
};
inline constexpr size_t kGapsForAMedian = 15;

class PauseTable {
public:
    explicit PauseTable(std::initializer_list<std::pair<const std::string, Pause>> pauses) {
        for (const auto& [kind, pause] : pauses) gaps_[kind].pause = pause;
    }
    // Counts the gap from `prev` to `line` as one of `kind` (nothing when
    // `kind` is null).
    void Add(const char* kind, const SimTraceLine& prev, const SimTraceLine& line) {
        if (kind == nullptr) return;
        gaps_.at(kind).us.push_back(line.timeUs - prev.timeUs);
    }
    // Every kind was seen, never with less than its pause, and a repeated
    // pause's median gap is no longer than it may be.
    void ExpectEveryPauseKept() const {
        for (const auto& [kind, gap] : gaps_) {
            SCOPED_TRACE(kind);
            if (gap.us.empty()) {
                ADD_FAILURE() << "never seen";
                continue;
            }
            std::vector<long long> sorted = gap.us;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_GE(sorted.front(), gap.pause.minimumUs) << "shortest gap";
            if (gap.pause.medianAtMostUs == 0) continue;
            EXPECT_GE(sorted.size(), kGapsForAMedian) << "too few gaps for a median";
            EXPECT_LE(sorted[sorted.size() / 2], gap.pause.medianAtMostUs) << "median gap of " << sorted.size();
        }
    }

private:
    struct Gaps {
        Pause pause{};
        std::vector<long long> us;
    };
    std::map<std::string, Gaps> gaps_;
};
