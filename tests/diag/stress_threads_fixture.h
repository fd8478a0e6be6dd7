// Fixture of the tests that run the stress test's port threads of one card
// inside the test binary against the simulated board, and stop them with an
// S written into standard input once the case has shown itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diag_sim_fixture.h"
#include "stress_test.h"

inline constexpr int kStressQuad = 0x44;
inline const LoggedFailure kPortOneFailed{1, 1, "STRESS", "Stress test failed. Run port test for more info."};

// Board keys: a "faults" list whose entries (given without braces) all hit port 0.
inline std::string PortZeroFaults(const std::vector<std::string>& faults) {
    std::string out = "\"faults\": [";
    for (size_t i = 0; i < faults.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"port\": 0, " + faults[i] + "}";
    return out + "]";
}

class StressThreadsTest : public DiagSimTest {
protected:
    // Starts the port threads of a Quad with the board keys `extra`; only
    // its first `ports` ports are tested, which keeps the runs small.
    void Begin(const std::string& extra, int ports = 2) {
        LoadRack(DiagRack({kStressQuad}, "\"DB9\"", {extra}), true);
        InstalledCardTypes[0].ports = ports;
        PipeStdin();
        StartCapture();
        runner_ = std::thread([] { StartPortStressThreads(DeviceFd, &InstalledCards[0], &InstalledCardTypes[0]); });
    }
    // Presses S and waits for every port thread; returns what was printed.
    std::string Finish() {
        Type("S");
        runner_.join();
        return StopCapture();
    }
    void TearDown() override {
        if (runner_.joinable()) Finish();
        DiagSimTest::TearDown();
    }
    // Waits (host time) until `ready` holds; false on time-out.
    bool WaitUntil(const std::function<bool()>& ready, double hostSeconds = 600) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hostSeconds);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Waits until port 0 (the port the faults hit) has written `count` chunks.
    bool WaitForChunkWrites(size_t count) {
        return WaitUntil([&] { return ChunkWrites(0).size() >= count; });
    }
    // The pattern chunks of the first `count` chunk writes of a port.
    std::vector<int> Chunks(int port, size_t count) {
        std::vector<int> out;
        for (const SimTraceLine& w : ChunkWrites(port)) {
            if (out.size() == count) break;
            out.push_back(ChunkOfWrite(w));
        }
        return out;
    }
    std::thread runner_;
};
