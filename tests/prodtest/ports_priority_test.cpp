// The priority-byte compare of portLoopbackDataTest. The simulated plug
// damages normal and priority bytes alike, so this binary puts a thin layer
// over the driver calls that alters one byte of the priority read after the
// simulator has served it: the one way to reach a priority mismatch with every
// block before it intact.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port_loopback.h"
#include "ports_sim_fixture.h"

namespace {

// Position in the priority read to alter, or -1 to pass every answer through.
int gAlterPriorityAt = -1;

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* record = va_arg(args, void*);
    va_end(args);
    using IoctlFn = int (*)(int, unsigned long, ...);
    static IoctlFn next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    const int r = next(fd, request, record);
    if (r >= 0 && gAlterPriorityAt >= 0 && request == CodeReadData) {
        PortDataRequest* data = static_cast<PortDataRequest*>(record);
        if (data->priority == 1 && gAlterPriorityAt < data->count) data->data[gAlterPriorityAt] ^= 0xff;
    }
    return r;
}

namespace {

constexpr int kPort = 3;
constexpr int kAltered = 3;

class PriorityCompareTest : public PortSimTest {
protected:
    void SetUp() override {
        LoadRack(OneBoardRack(0x45, "\"DB9\""));
        ASSERT_EQ(SetIntfMode(DeviceFd, kPort, IntfMode::RS232, Card()), 0);
        gAlterPriorityAt = kAltered;
    }
    void TearDown() override {
        gAlterPriorityAt = -1;
        PortSimTest::TearDown();
    }
    // The priority bytes: the first 8 of the eighth random block after seed 0.
    static std::vector<unsigned char> PriorityBytes() {
        srand(0);
        std::vector<unsigned char> bytes(8 * 512);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rand());
        return std::vector<unsigned char>(bytes.begin() + 7 * 512, bytes.begin() + 7 * 512 + 8);
    }
};

TEST_F(PriorityCompareTest, MismatchIsLoggedWithItsLocation) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(portLoopbackDataTest(DeviceFd, Card(), kPort, 115200, kShortPatternList, "RS232"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::vector<unsigned char> sent = PriorityBytes();
    char message[80];
    snprintf(message, sizeof message, "Compare fail (priority) (tx:%02x rx:%02x) location %d mode RS232",
             sent[kAltered], sent[kAltered] ^ 0xff, kAltered);
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{5, kPort + 1, "PORT I/O", message}}));
}

TEST_F(PriorityCompareTest, DebugModeDumpsTheEightBytesWithoutStatus) {
    DebugMode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(portLoopbackDataTest(DeviceFd, Card(), kPort, 115200, kShortPatternList, "RS232"), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    DebugMode = 0;

    const std::vector<unsigned char> sent = PriorityBytes();
    std::vector<unsigned char> received = sent;
    received[kAltered] ^= 0xff;
    char line[64];
    std::string expected = "I/O error (priority tx) for card 5 port 3\nmismatch at buffer offset 3\n";
    snprintf(line, sizeof line, "sent: %02x received: %02x\n", sent[kAltered], received[kAltered]);
    expected += line;
    for (const auto& [title, bytes] : {std::pair{"tx data", sent}, std::pair{"rx data", received}}) {
        expected += std::string(title) + ":\n0000:";
        for (unsigned char b : bytes) {
            snprintf(line, sizeof line, " %02x", b);
            expected += line;
        }
        expected += "\n";
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(LoggedFailures().size(), 1u);
}

}  // namespace
