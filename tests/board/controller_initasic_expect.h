// The request sequence InitAsic sends, as the tests compare it with the
// simulator's trace.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "settings_sim_fixture.h"

// The divisor of the rate InitAsic sets: 19200 baud, 115200 in tideprod.
inline constexpr int kInitDivisor = kProgram == Program::Prod ? 7 : 47;

// What InitAsic sends for board `ctl` with `ports` ports; the modem-word reads
// match any value (-1) and are checked against the writes separately.
inline std::vector<Sent> ExpectedInitAsic(int ctl, int ports) {
    std::vector<Sent> s = {
        {"ReqChannelCommand", ctl, 0, 35, 0},   {"ReqChannelCommand", ctl, 255, 5, 0},
        {"ReqChannelCommand", ctl, 255, 7, 0},  {"ReqInitFlowControl", ctl, 0, -1, 0},
        {"ReqSetClockPrescale", ctl, 0, -1, 2},
    };
    for (int p = 0; p < ports; ++p) {
        s.push_back({"ReqSetIntfMode", ctl, p, -1, 1});
        s.push_back({"ReqGetMdmsig", ctl, p, -1, -1});
        s.push_back({"ReqSetMdmsig", ctl, p, -1, -1});
        s.push_back({"ReqGetMdmsig", ctl, p, -1, -1});
        s.push_back({"ReqSetMdmsig", ctl, p, -1, -1});
        s.push_back({"ReqSetBaudDivisor", ctl, p, -1, kInitDivisor});
        s.push_back({"ReqSetDataBits", ctl, p, -1, 8});
        s.push_back({"ReqSetStopBits", ctl, p, -1, 1});
        s.push_back({"ReqSetParity", ctl, p, -1, 0});
        s.push_back({"ReqSetFlowControl", ctl, p, -1, 0});
        s.push_back({"ReqChannelCommand", ctl, p, 4, 0});
        s.push_back({"ReqChannelCommand", ctl, p, 6, 0});
        s.push_back({"ReqChannelCommand", ctl, p, 0, 0});
        s.push_back({"ReqChannelCommand", ctl, p, 1, 0});
    }
    return s;
}

// Compares a traced InitAsic with the expected sequence; the modem-word writes
// must clear DTR, then RTS, of the word just read.
inline void ExpectInitAsicSequence(const std::vector<SimTraceLine>& trace, size_t from, int ctl, int ports) {
    std::vector<Sent> expected = ExpectedInitAsic(ctl, ports);
    ASSERT_GE(trace.size(), from + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SimTraceLine& line = trace[from + i];
        Sent got{line.req, line.ctl, line.port, line.cmd, line.value};
        if (expected[i].value == -1) got.value = -1;
        ASSERT_EQ(got, expected[i]) << "request " << i;
        if (line.req == "ReqSetMdmsig") {
            const SimTraceLine& read = trace[from + i - 1];
            int bit = (i - 5) % 14 == 2 ? ModemSignals::DTR : ModemSignals::RTS;
            EXPECT_EQ(WordAt(RawBytes(line), 12), static_cast<uint32_t>(read.value & ~bit)) << "request " << i;
        }
    }
}
