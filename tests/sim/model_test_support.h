// Helpers of the device-model tests: a hand-driven clock, a captured trace,
// rack loading into a fresh state directory, and request builders that use
// the driver records exactly as the board library fills them.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver_records.h"
#include "sim_core.h"

namespace modeltest {

// ---- The fake clock and trace sink (model_fake_runtime.cpp). ----
void SetNowUs(int64_t us);
int64_t NowUs();
void AdvanceUs(int64_t us);
int64_t SleptUs();  // total of every VirtualSleepUs since the last ResetRuntime
void ResetRuntime();
void EnableTrace(bool on, bool raw = false);
std::vector<std::string> TraceLines();
// The value of key in a trace line, "" when absent.
std::string TraceField(const std::string& line, const std::string& key);

// A fresh, empty state directory under the test temp dir.
std::string FreshStateDir();
// Loads rack text; fails the test on error. Returns the state dir used.
std::string LoadRack(const std::string& json, const std::string& stateDir = FreshStateDir());
// Loads rack text and returns the error text ("" on success).
std::string LoadRackError(const std::string& json);

// A controller record as the programs keep it: only `index` at offset 408
// matters to the driver.
struct alignas(4) ControllerBytes {
    uint8_t bytes[kControllerProdBytes] = {};
    explicit ControllerBytes(int index = 0) { std::memcpy(bytes + kControllerIndexOffset, &index, 4); }
    uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes)); }
};

struct Result {
    int result;
    int err;
};

template <typename R>
Result Issue(uint32_t code, R* record) {
    errno = 0;
    int r = tidesim::HandleIoctl(code, record);
    return {r, r < 0 ? errno : 0};
}

inline uint32_t PortCode(RequestNumber nr) { return RequestCode(nr, sizeof(PortRequest)); }
inline constexpr uint32_t kCodeData(RequestNumber nr) { return RequestCode(nr, sizeof(PortDataRequest)); }

inline PortRequest MakePortRequest(const ControllerBytes& c, int port, int command = 0, int value = 0) {
    PortRequest r;
    std::memset(&r, 0, sizeof r);
    r.port = port;
    r.command = command;
    r.value = value;
    r.controller = c.address();
    return r;
}

// One PortRequest; returns the result and leaves the record in *out when given.
inline Result PortCall(const ControllerBytes& c, RequestNumber nr, int port, int value = 0,
                       PortRequest* out = nullptr) {
    PortRequest r = MakePortRequest(c, port, 0, value);
    Result res = Issue(PortCode(nr), &r);
    if (out) *out = r;
    return res;
}

inline Result Channel(const ControllerBytes& c, int port, int command) {
    PortRequest r = MakePortRequest(c, port, command);
    return Issue(PortCode(ReqChannelCommand), &r);
}

// Sets a port up for a loopback: rate, 8N1, internal loopback on/off.
void SetUpPort(const ControllerBytes& c, int port, int divisor, bool internalLoop);

inline Result Write(const ControllerBytes& c, int port, const std::vector<uint8_t>& data, int mode = 2,
                    int priority = 0, int* moved = nullptr) {
    PortDataRequest r;
    std::memset(&r, 0, sizeof r);
    r.port = port;
    r.count = static_cast<int32_t>(data.size());
    r.mode = mode;
    r.priority = priority;
    std::memcpy(r.data, data.data(), data.size() > kPortDataMax ? kPortDataMax : data.size());
    r.controller = c.address();
    Result res = Issue(kCodeData(ReqWriteData), &r);
    if (moved) *moved = r.count;
    return res;
}

struct ReadBack {
    Result res;
    std::vector<uint8_t> data;
    std::vector<uint8_t> status;
    PortDataRequest record;
};

inline ReadBack Read(const ControllerBytes& c, int port, int count, int mode = 2, int priority = 0) {
    ReadBack rb;
    PortDataRequest& r = rb.record;
    std::memset(&r, 0, sizeof r);
    r.port = port;
    r.count = count;
    r.mode = mode;
    r.priority = priority;
    std::memset(r.status, 0xEE, sizeof r.status);  // shows which status bytes the driver wrote
    r.controller = c.address();
    rb.res = Issue(kCodeData(ReqReadData), &r);
    if (rb.res.result == 0 && r.count >= 0 && r.count <= kPortDataMax) {
        rb.data.assign(r.data, r.data + r.count);
        rb.status.assign(r.status, r.status + r.count);
    }
    return rb;
}

struct FifoCounts {
    Result res;
    int tx;
    int rx;
};

inline FifoCounts Counts(const ControllerBytes& c, int port) {
    PortRequest r;
    Result res = PortCall(c, ReqGetFifoCnt, port, 0, &r);
    return {res, r.value, r.value2};
}

inline int Modem(const ControllerBytes& c, int port) {
    PortRequest r;
    Result res = PortCall(c, ReqGetMdmsig, port, 0, &r);
    EXPECT_EQ(res.result, 0);
    return r.value;
}

inline InterruptRequest MakeInterrupt(int controllerIndex, int port, int operation) {
    InterruptRequest r;
    std::memset(&r, 0, sizeof r);
    r.controllerIndex = controllerIndex;
    r.port = port;
    r.operation = operation;
    r.eventMask = kInterruptEventMask;
    return r;
}

inline uint32_t CodeInterrupt() { return RequestCode(ReqInterruptEvent, sizeof(InterruptRequest)); }

template <int D>
Result Eeprom(const ControllerBytes& c, int op, std::vector<uint8_t>& data, int* lengthOut = nullptr) {
    EepromRequestT<D> r;
    std::memset(&r, 0, sizeof r);
    r.op = op;
    r.length = static_cast<int32_t>(data.size());
    if (op == EepromWrite) std::memcpy(r.data, data.data(), data.size());
    r.controller = c.address();
    Result res = Issue(RequestCode(ReqEeprom, sizeof r), &r);
    if (op == EepromRead && res.result == 0 && r.length >= 0 && r.length <= D) {
        data.assign(r.data, r.data + r.length);
    }
    if (lengthOut) *lengthOut = r.length;
    return res;
}

template <int N, bool Extended>
Result Find(PciFindResultT<N, Extended>& out) {
    std::memset(&out, 0xA5, sizeof out);
    return Issue(RequestCode(ReqPciFind, sizeof out), &out);
}

// Sends `data` and lets the clock run until the line has carried it.
void SendAndWait(const ControllerBytes& c, int port, const std::vector<uint8_t>& data, int64_t waitUs);

// Microseconds a byte takes at 8N1 and the given divisor (prescale 2).
inline double ByteUs(int divisor) { return 10.0 * (divisor + 1) / 0.9216; }

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRuntime();
        SetNowUs(1700000000000000LL);
    }
    void TearDown() override { EnableTrace(false); }
};

}  // namespace modeltest
