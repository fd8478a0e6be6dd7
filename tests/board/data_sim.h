// Shared set-up of the board tests that run on the simulator: a rack of one
// controller loaded per test, the device opened once, and trace helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_trace.h"
#include "device.h"
#include "sim_control.h"

namespace datatest {

// One board at controller 0. `extra` is inserted into the controller object
// (plugs, ports, faults, memTest ...), e.g. R"("plug": "none")".
inline std::string OneBoardRack(int devID, bool secondAsic, const std::string& extra = "") {
    std::string rack = R"({"freshState": true, "controllers": [{"devID": )" + std::to_string(devID) +
                       R"(, "has_2nd_asic": )" + (secondAsic ? "1" : "0") +
                       R"(, "eeprom": {"hex": "00112233445566778899aabbccddeeff"})";
    if (!extra.empty()) rack += ", " + extra;
    rack += "}]}";
    return rack;
}

// The Controller record the driver is told about: it stays at one address.
inline Controller* TestController(bool secondAsic) {
    static Controller controller;
    memset(&controller, 0, sizeof(controller));
    controller.index = 0;
    controller.devID = secondAsic ? 0x61 : 0x43;
    controller.has_2nd_asic = secondAsic ? 1 : 0;
    return &controller;
}

inline int DeviceFd() {
    static int fd = OpenNuvrelDevice(kDevicePath);
    return fd;
}

// Loads the rack, opens the device if needed, and starts a fresh raw trace.
inline Controller* StartBoard(const std::string& rack, bool secondAsic) {
    SimLoadRack(rack);
    EXPECT_GE(DeviceFd(), 0);
    Controller* controller = TestController(secondAsic);
    SimTraceClear(true);
    return controller;
}

inline std::vector<SimTraceLine> TraceOf(const std::vector<SimTraceLine>& trace, const std::string& req) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& line : trace)
        if (line.req == req) out.push_back(line);
    return out;
}

inline std::string Extra(const SimTraceLine& line, const std::string& key) {
    auto it = line.extra.find(key);
    return it == line.extra.end() ? std::string("<none>") : it->second;
}

inline long long ExtraInt(const SimTraceLine& line, const std::string& key) {
    return std::stoll(Extra(line, key), nullptr, 0);
}

// The record bytes of a traced request.
inline std::vector<uint8_t> RawBytes(const SimTraceLine& line) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < line.raw.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(line.raw.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline int64_t NowUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Waits on the simulator's clock until the receive FIFO holds `count` bytes.
inline bool WaitForRx(int port, int count, Controller* controller) {
    PortRequest req;
    for (int i = 0; i < 2000; ++i) {
        InitPortRequest(&req, controller, port, 0, 0);
        if (DriverRequest(DeviceFd(), PortRequestCode(ReqGetFifoCnt), &req) < 0) return false;
        if (req.value2 >= count) return true;
        usleep(1000);
    }
    return false;
}

// Captures what a call prints on standard output.
template <typename F>
std::string StdoutOf(F&& call) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace datatest
