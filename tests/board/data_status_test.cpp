// The status-byte rule of ReadPortData, against a stand-in driver defined in
// this binary: the simulator reports every status byte as 0 (good), so only a
// driver that fills the status area shows which reads copy it.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstring>

#include "device.h"
#include "port_data.h"

namespace {

constexpr int kFakeFd = 1000;  // never a real descriptor of this test
int gCalls = 0;
PortDataRequest gLastRequest;

}  // namespace

// Every ioctl of this binary lands here; the library's requests go to fd 1000.
// A read hands back as many bytes as asked: data 0x10 + i, status 0xC0 + i.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fd != kFakeFd || request != CodeReadData) return -1;
    ++gCalls;
    auto* req = static_cast<PortDataRequest*>(arg);
    gLastRequest = *req;
    for (int i = 0; i < req->count; ++i) {
        req->data[i] = static_cast<uint8_t>(0x10 + i);
        req->status[i] = static_cast<uint8_t>(0xC0 + i);
    }
    return 0;
}

namespace {

TEST(PortDataStatusTest, StatusBytesOnlyForModeZeroAndPriorityReads) {
    struct Case {
        int mode, priority;
        bool copied;
    };
    const Case cases[] = {
        {0, 0, true}, {1, 0, false}, {2, 0, false}, {3, 0, false}, {2, 1, true}, {1, 1, true},
    };
    static Controller controller;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " priority " << k.priority);
        uint8_t data[24];
        uint8_t status[24];
        memset(data, 0xEE, sizeof(data));
        memset(status, 0xEE, sizeof(status));
        gCalls = 0;
        EXPECT_EQ(ReadPortData(kFakeFd, 6, data, status, 20, k.mode, k.priority, &controller), 20);
        EXPECT_EQ(gCalls, 1);
        EXPECT_EQ(gLastRequest.port, 6);
        EXPECT_EQ(gLastRequest.count, 20);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(data[i], 0x10 + i) << i;
            EXPECT_EQ(status[i], k.copied ? 0xC0 + i : 0) << i;
        }
        for (int i = 20; i < 24; ++i) {
            EXPECT_EQ(data[i], 0xEE) << i;
            EXPECT_EQ(status[i], 0xEE) << i;
        }
    }
}

TEST(PortDataStatusTest, ZeroedRecordGoesToTheDriver) {
    static Controller controller;
    uint8_t data[8];
    ReadPortData(kFakeFd, 2, data, nullptr, 8, 2, 0, &controller);
    EXPECT_EQ(gLastRequest.mode, 2);
    EXPECT_EQ(gLastRequest.priority, 0);
    EXPECT_EQ(gLastRequest.controller, ControllerAddress(&controller));
    for (uint8_t b : gLastRequest.data) ASSERT_EQ(b, 0);
    for (uint8_t b : gLastRequest.status) ASSERT_EQ(b, 0);
}

}  // namespace
