// Shared set-up of the board tests that run under the simulator: the device
// descriptor, racks given as JSON text, the request trace, captured output and
// the program whose library build is under test.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "board_trace.h"
#include "sim_control.h"

enum class Program { Bench, Diag, Prod };

#if defined(TIDE_PROFILE_BENCH)
inline constexpr Program kProgram = Program::Bench;
#elif defined(TIDE_PROFILE_DIAG)
inline constexpr Program kProgram = Program::Diag;
#else
inline constexpr Program kProgram = Program::Prod;
#endif

// A rack whose boards start from the rack file, whatever earlier tests left.
inline std::string RackJson(const std::string& controllers, const std::string& faults = "[]") {
    return R"({"freshState": true, "controllers": )" + controllers + R"(, "faults": )" + faults + "}";
}

// Text written to standard output and standard error while `body` runs.
struct Captured {
    std::string out;
    std::string err;
};

inline Captured Capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// What perror prints for `text` and errno `error`.
inline std::string PerrorLine(const std::string& text, int error = EIO) {
    return text + ": " + strerror(error) + "\n";
}

// The record bytes of a trace line taken with raw tracing on.
inline std::vector<uint8_t> RawBytes(const SimTraceLine& line) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < line.raw.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(line.raw.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) w |= uint32_t(bytes[offset + i]) << (8 * i);
    return w;
}

inline long long Extra(const SimTraceLine& line, const std::string& key) {
    auto it = line.extra.find(key);
    if (it == line.extra.end()) return -999999;
    return std::stoll(it->second, nullptr, 0);
}

// A request as the tests compare it: name, controller, port, sub-command, value.
struct Sent {
    std::string req;
    int ctl;
    int port;
    int cmd;
    long long value;
    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.req << " ctl=" << s.ctl << " port=" << s.port << " cmd=" << s.cmd
              << " value=" << s.value;
}

// Opens the simulated device node; restores the debug switch afterwards.
class SimBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimAvailable()) << "this test runs under sim/tidesim";
        DebugMode = 0;
        fd = OpenNuvrelDevice(kDevicePath);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        DebugMode = 0;
        if (fd >= 0) CloseNuvrelDevice(fd);
    }
    // Loads the rack and clears the trace (with the record bytes).
    void Load(const std::string& rack) {
        SimLoadRack(rack);
        SimTraceClear(true);
    }
    int fd = -1;
};

// A Controller record naming board `index`, as the driver resolves it.
inline void NameBoard(Controller* controller, int index, int has2ndAsic = 0) {
    memset(controller, 0, sizeof(*controller));
    controller->index = index;
    controller->has_2nd_asic = has2ndAsic;
}
