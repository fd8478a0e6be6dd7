// A simulated rack loaded into tideprod's program state, as start-up and the
// set-up dialogue leave it: device open, controllers enumerated, entered types
// written, tables cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller_setup.h"
#include "device.h"
#include "failure_log.h"
#include "prod_state.h"
#include "sim_control.h"

// Row indices of the card type table used by the tests.
inline constexpr int kRowZepOcta = 0;      // 8 ports, 0x45, Quad/Octa image
inline constexpr int kRowZep16 = 2;        // 16 ports, 0x43
inline constexpr int kRowHalSmpte = 8;     // 8 ports, 0x72, RS422 only
inline constexpr int kRowHalQuadRj45 = 9;  // 4 ports, 0x67
inline constexpr int kRowIntf16 = 11;      // 16-port interface on a 0x43 host

class CycleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (DeviceFd < 0) DeviceFd = OpenNuvrelDevice(kDevicePath);
        ASSERT_GE(DeviceFd, 0) << "run under the simulator";
        DebugMode = 0;
    }
    void TearDown() override { DebugMode = 0; }

    // Loads the rack (fresh EEPROMs), enumerates it and enters `rows` for
    // positions 0 .. rows.size()-1.
    void Load(const std::string& rackJson, const std::vector<int>& rows) {
        SimLoadRack(rackJson);
        memset(Controllers, 0, sizeof Controllers);
        testing::internal::CaptureStdout();
        CardsFound = pciFind(DeviceFd, Controllers);
        testing::internal::GetCapturedStdout();
        ClearResultTable();
        ClearFailureLog();
        EepromProgrammed = EepromError = 0;
        AbortFlag.store(0);
        ActiveCount.store(0);
        MemoryTestCount.store(0);
        for (size_t i = 0; i < rows.size(); ++i) SetEnteredType(static_cast<int>(i), rows[i]);
        CardsToTest = static_cast<int>(rows.size());
        SimTraceClear(true);
    }

    // The logged failures as "card/port/test/message" lines, in logging order.
    static std::vector<std::string> Logged() {
        std::vector<std::string> out;
        for (int i = 0; i < Failures.count; ++i) {
            const FailureRecord& r = Failures.records[i];
            char line[160];
            snprintf(line, sizeof line, "%d/%d/%s/%s", r.card, r.port, r.test, r.message);
            out.push_back(line);
        }
        return out;
    }

    static std::vector<SimTraceLine> Requests(const std::string& req) {
        std::vector<SimTraceLine> out;
        for (const SimTraceLine& line : SimTrace())
            if (line.req == req) out.push_back(line);
        return out;
    }

    static std::string Extra(const SimTraceLine& line, const std::string& key) {
        auto it = line.extra.find(key);
        return it == line.extra.end() ? std::string() : it->second;
    }
};

// One board of a test rack: its device id, EEPROM contents and any further
// controller keys (",\"faults\": [...]").
struct RackBoard {
    int devID;
    std::string eeprom = "standard";
    std::string extra = "";
};

// A rack of these boards in physical slots 1, 3, 5 ... (cards 2, 4, 6 ...),
// starting from a fresh state.
inline std::string RackOf(const std::vector<RackBoard>& boards, const std::string& extraTop = "") {
    std::string json = "{\"freshState\": true" + extraTop + ", \"controllers\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        char buf[96];
        snprintf(buf, sizeof buf, "%s{\"devID\": %d, \"physical_slot\": %d, \"eeprom\": \"%s\"",
                 i ? ", " : "", boards[i].devID, static_cast<int>(i) * 2 + 1, boards[i].eeprom.c_str());
        json += buf + boards[i].extra + "}";
    }
    return json + "]}";
}
