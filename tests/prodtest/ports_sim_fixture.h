// Shared set-up of the port test suites: a simulated rack loaded per test, the
// controller array enumerated and initialised as a card thread leaves it, the
// program state of a fresh pass, and readers for the failure log and the
// simulator's request trace.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "failure_log.h"
#include "prod_state.h"
#include "logged_failure.h"
#include "sim_control.h"

inline std::vector<LoggedFailure> LoggedFailures() { return LoggedFailuresOf(Failures.records, Failures.count); }

// A rack of one controller whose every port carries `plug` (JSON value), with
// extra controller keys (e.g. "\"ports\": {...}, \"faults\": [...]") and extra
// top-level keys.
inline std::string OneBoardRack(int devId, const std::string& plug, const std::string& controllerExtra = "",
                                const std::string& topExtra = "", int physicalSlot = 4) {
    std::string rack = "{\"freshState\": true, ";
    if (!topExtra.empty()) rack += topExtra + ", ";
    rack += "\"controllers\": [{\"devID\": " + std::to_string(devId) +
            ", \"physical_slot\": " + std::to_string(physicalSlot) + ", \"eeprom\": \"standard\", \"plug\": " +
            plug;
    if (!controllerExtra.empty()) rack += ", " + controllerExtra;
    rack += "}]}";
    return rack;
}

inline int ExtraInt(const SimTraceLine& line, const std::string& key) {
    auto it = line.extra.find(key);
    return it == line.extra.end() ? -1000 : std::stoi(it->second);
}

// The first `count` data bytes of a traced data request's record (raw trace).
inline std::vector<unsigned char> RawData(const SimTraceLine& line, int count) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; ++i) {
        const size_t at = (16 + i) * 2;  // data starts at offset 16 of PortDataRequest
        if (at + 2 > line.raw.size()) break;
        bytes.push_back(static_cast<unsigned char>(std::stoi(line.raw.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// A "Compare fail" record message, taken apart; the message must be exactly
// what the parts format back to.
struct CompareFail {
    unsigned tx = 0;
    unsigned rx = 0;
    int location = -1;
    std::string mode;
};
inline bool ParseCompareFail(const std::string& message, CompareFail* out) {
    char mode[16] = "";
    if (sscanf(message.c_str(), "Compare fail (tx:%x rx:%x) location %d mode %15s", &out->tx, &out->rx,
               &out->location, mode) != 4)
        return false;
    out->mode = mode;
    char again[96];
    snprintf(again, sizeof again, "Compare fail (tx:%02x rx:%02x) location %d mode %s", out->tx, out->rx,
             out->location, mode);
    return message == again;
}

// The time-out lines of a console output, taken apart; every line of `out`
// must be one, exactly as the parts format back.
struct TimeoutLine {
    std::string max;
    double delta = 0;
    int tx = 0;
    int rx = 0;
};
inline bool ParseTimeoutLines(const std::string& out, std::vector<TimeoutLine>* lines) {
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = out.substr(at, end - at + 1);
        double max = 0;
        TimeoutLine t;
        if (sscanf(line.c_str(), "max=%lf delta=%lf, txFifoCount=%d rxFifoCount=%d", &max, &t.delta, &t.tx,
                   &t.rx) != 4)
            return false;
        char again[128];
        snprintf(again, sizeof again, "max=%f delta=%f, txFifoCount=%d rxFifoCount=%d\n", max, t.delta, t.tx,
                 t.rx);
        if (line != again) return false;
        snprintf(again, sizeof again, "%f", max);
        t.max = again;
        lines->push_back(t);
        at = end + 1;
    }
    return true;
}

// Every test starts from a fresh pass on a freshly loaded rack.
class PortSimTest : public ::testing::Test {
protected:
    void LoadRack(const std::string& json) {
        ASSERT_TRUE(SimAvailable()) << "run this test under sim/tidesim";
        SimTraceClear(false);
        SimLoadRack(json);
        if (DeviceFd < 0) DeviceFd = OpenNuvrelDevice(kDevicePath);
        ASSERT_GE(DeviceFd, 0);
        memset(Controllers, 0, sizeof Controllers);
        ASSERT_GE(pciFind(DeviceFd, Controllers), 1);
        ASSERT_EQ(GlobalReset(DeviceFd, &Controllers[0]), 0);
        InitAsic(DeviceFd, &Controllers[0]);
        ClearFailureLog();
        ClearResultTable();
        DebugMode = 0;
        AbortFlag.store(0);
        ActiveCount.store(0);
        setupTrace_ = SimTrace();
        SimTraceClear(false);
    }

    // Requests of `req` for `port` that the set-up of the last rack issued
    // (fault counters count them too).
    int SetupRequests(const std::string& req, int port) {
        return static_cast<int>(PortRequests(setupTrace_, port, req).size());
    }

    std::vector<SimTraceLine> setupTrace_;

    void TearDown() override { DebugMode = 0; }

    Controller* Card() { return &Controllers[0]; }
    const CardResult& Result() { return CardResults[0]; }
};

// Runs `body(arg)` on a thread of its own and waits for it; returns false when
// the thread ended without returning from `body` (pthread_exit).
template <typename Body>
bool RunOnThread(Body body) {
    struct Ctx {
        Body* body;
        bool returned;
    } ctx{&body, false};
    pthread_t thread;
    auto entry = [](void* p) -> void* {
        Ctx* c = static_cast<Ctx*>(p);
        (*c->body)();
        c->returned = true;
        return nullptr;
    };
    if (pthread_create(&thread, nullptr, entry, &ctx) != 0) {
        ADD_FAILURE() << "pthread_create failed";
        return false;
    }
    pthread_join(thread, nullptr);
    return ctx.returned;
}
