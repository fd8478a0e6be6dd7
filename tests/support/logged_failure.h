// A failure-log record as the tests compare it, for the programs whose logs
// hold FailureRecord entries (code, card, port, test name, message).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct LoggedFailure {
    int card;
    int port;
    std::string test;
    std::string message;
    bool operator==(const LoggedFailure&) const = default;
};

inline void PrintTo(const LoggedFailure& f, std::ostream* os) {
    *os << "{card " << f.card << ", port " << f.port << ", \"" << f.test << "\", \"" << f.message << "\"}";
}

// The first `count` records in slot order; each must carry the code -1 of a
// record written.
template <typename Record>
std::vector<LoggedFailure> LoggedFailuresOf(const Record* records, int count) {
    std::vector<LoggedFailure> out;
    for (int i = 0; i < count; ++i) {
        const Record& r = records[i];
        EXPECT_EQ(r.code, -1);
        out.push_back({r.card, r.port, r.test, r.message});
    }
    return out;
}
