// A simulated rack loaded into tidebench's state as start-up and configuration
// leave it: device open, controllers enumerated, each matched to its card type
// row, the card records filled, flags, totals and the failure log cleared.
// Also readers for the simulator's request trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_state.h"
#include "board.h"
#include "card_configuration.h"
#include "sim_control.h"
#include "stdio_script.h"  // CountOf, scripted input

// One board of a test rack: its device id and any further controller keys
// (", \"faults\": [...]").
struct RackBoard {
    int devID;
    std::string extra = "";
};

// A rack of these boards, controller 0 first, starting from a fresh state.
inline std::string RackOf(const std::vector<RackBoard>& boards, const std::string& extraTop = "") {
    std::string json = "{\"freshState\": true" + extraTop + ", \"controllers\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        json += (i ? ", " : "") + std::string("{\"devID\": ") + std::to_string(boards[i].devID) +
                ", \"eeprom\": \"standard\"" + boards[i].extra + "}";
    }
    return json + "]}";
}

// Everything a test cycle and the test menu reset.
inline void ResetBenchState() {
    for (CardStats& card : CardStatsTable) {
        card.failed = 0;
        memset(card.failureText, 0, sizeof card.failureText);
    }
    ClearFailureLog();
    memset(&TestTotals, 0, sizeof TestTotals);
    StopRequested = 0;
    MessageShown = 0;
    AsicLoopbackTest = 0;
    StatisticsEnabled = 0;
    RebootNeeded = 0;
    EepromError = 0;
    InterfaceMode = 1;
    TestDuration = 0;
}

class BenchSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimAvailable()) << "run this test under sim/tidesim";
        if (DeviceFd < 0) DeviceFd = OpenNuvrelDevice(kDevicePath);
        ASSERT_GE(DeviceFd, 0);
        DebugMode = 0;
    }
    void TearDown() override {
        DebugMode = 0;
        ResetBenchState();
    }

    // Loads the rack, enumerates it and configures every card; the trace
    // starts empty afterwards.
    void Load(const std::string& rackJson) {
        SimLoadRack(rackJson);
        memset(Controllers, 0, sizeof Controllers);
        memset(CardStatsTable, 0, sizeof CardStatsTable);
        CardCount = pciFind(DeviceFd, Controllers);
        ASSERT_GE(CardCount, 1);
        if (CardCount > kMaxCards) CardCount = kMaxCards;
        for (int i = 0; i < CardCount; ++i) ASSERT_TRUE(ConfigureCard(i)) << "no card type for card " << i;
        ResetBenchState();
        SimTraceClear(true);
    }

    static std::vector<SimTraceLine> Requests(const std::string& req, int ctl = -2, int port = -2) {
        std::vector<SimTraceLine> out;
        for (const SimTraceLine& line : SimTrace()) {
            if (line.req != req) continue;
            if (ctl != -2 && line.ctl != ctl) continue;
            if (port != -2 && line.port != port) continue;
            out.push_back(line);
        }
        return out;
    }

    static std::string Extra(const SimTraceLine& line, const std::string& key) {
        auto it = line.extra.find(key);
        return it == line.extra.end() ? std::string() : it->second;
    }
};
