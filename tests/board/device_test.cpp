// Device open and close, InitPortRequest and the request records, in the
// profile this binary was built with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "board_trace.h"
#include "device.h"
#include "driver_requests.h"

namespace {

// Makes a uniquely named empty file for a device path to open, closes the descriptor mkstemp
// returned and hands back the path. The file stays on disk, so each caller unlinks it. mkstemp
// rewrites the XXXXXX in place, which is why the template is a writable array.
std::string TempFile() {
    char path[] = "/tmp/tide-device-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    return path;
}

// Turns on the global DebugMode for one scope and sets it back to 0 on exit. A failing ASSERT that
// leaves the test early still turns tracing off for later tests. It restores 0, not whatever value
// was there before.
struct DebugModeGuard {
    explicit DebugModeGuard(int on) { DebugMode = on; }
    ~DebugModeGuard() { DebugMode = 0; }
};

// Each row gives the record sizes and one request code for one program. The row whose name matches
// kProfile.program is checked against the sizes this binary was compiled with.
TEST(DriverProfileTest, RecordSizesFollowTheProfile) {
    struct Expected {
        const char* program;
        size_t pciFind, controller, setCard, eeprom, memTest;
        uint32_t pciFindCode;
    };
    constexpr Expected kTable[] = {
        {"tidebench", 1860, 416, 420, 140, 1612, 0x87443002},
        {"tidediag", 468, 416, 420, 1036, 3660, 0x81d43002},
        {"tideprod", 1988, 420, 424, 140, 3660, 0x87c43002},
    };
    const Expected* row = nullptr;
    for (const auto& e : kTable)
        if (std::string(e.program) == kProfile.program) row = &e;
    // A profile missing from the table stops the test here instead of dereferencing null below.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(sizeof(PciFindResult), row->pciFind);
    EXPECT_EQ(sizeof(Controller), row->controller);
    EXPECT_EQ(sizeof(SetCardRequest), row->setCard);
    EXPECT_EQ(sizeof(EepromRequest), row->eeprom);
    EXPECT_EQ(sizeof(AsicMemTestRequest), row->memTest);
    EXPECT_EQ(CodePciFind, row->pciFindCode);
}

// Opening a regular temp file shows the flags OpenNuvrelDevice passes. It must open read-write in
// every profile, and non-blocking in all but tideprod.
TEST(DeviceTest, OpenUsesTheProfileFlags) {
    std::string path = TempFile();
    int fd = OpenNuvrelDevice(path.c_str());
    ASSERT_GE(fd, 0);
    int flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    bool nonBlocking = (flags & O_NONBLOCK) != 0;
    EXPECT_EQ(nonBlocking, std::string(kProfile.program) != "tideprod");
    CloseNuvrelDevice(fd);
    // After closing, F_GETFD on the same number fails, so the descriptor was really released.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    unlink(path.c_str());
}

// A missing node is reported only by the -1 return. Nothing is printed on either stream, even
// though close failures are printed (see FailedCloseReportsThroughPerror).
TEST(DeviceTest, OpenOfAMissingNodeReturnsMinusOneSilently) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenNuvrelDevice("/nonexistent/kx9mod"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With DebugMode on, the open and close lines go to stderr in tidediag and to stdout in tideprod
// and any other program not named here. tidebench prints nothing.
TEST(DeviceTest, OpenAndCloseTraceLinesFollowTheProfile) {
    DebugModeGuard debug(1);
    std::string path = TempFile();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int fd = OpenNuvrelDevice(path.c_str());
    CloseNuvrelDevice(fd);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    unlink(path.c_str());

    // Both lines carry a space before the newline, and the match is exact.
    std::string expected = "OpenNuvrelDevice returning " + std::to_string(fd) + " \n" +
                           "CloseNuvrelDevice closing " + std::to_string(fd) + " \n";
    std::string program = kProfile.program;
    if (program == "tidebench") {
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    } else if (program == "tidediag") {
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, expected);
    } else {
        EXPECT_EQ(out, expected);
        EXPECT_EQ(err, "");
    }
}

TEST(DeviceTest, NoTraceWithoutDebugMode) {
    std::string path = TempFile();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CloseNuvrelDevice(OpenNuvrelDevice(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unlink(path.c_str());
}

// close(-1) fails with EBADF. The message follows perror's form: the prefix, a colon, a space, the
// strerror text and a newline.
TEST(DeviceTest, FailedCloseReportsThroughPerror) {
    testing::internal::CaptureStderr();
    CloseNuvrelDevice(-1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Unable to close nuvrel device: ") + strerror(EBADF) + "\n");
}

// The record is first filled with 0xA5, so any byte InitPortRequest left unset, padding included,
// makes the whole-record memcmp fail. The expected record is zeroed, with only port, command,
// value and the controller's 32-bit address set.
TEST(DeviceTest, InitPortRequestZeroesEveryByteFirst) {
    PortRequest req;
    memset(&req, 0xA5, sizeof(req));
    static Controller controller;
    InitPortRequest(&req, &controller, 7, CmdSetXon, 0x1234);

    PortRequest expected;
    memset(&expected, 0, sizeof(expected));
    expected.port = 7;
    expected.command = CmdSetXon;
    expected.value = 0x1234;
    expected.controller = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&controller));
    EXPECT_EQ(memcmp(&req, &expected, sizeof(req)), 0);
}

// The static_assert stops the build for anything but 4-byte pointers. The check then shows that
// ControllerAddress keeps the full pointer value.
TEST(DeviceTest, RecordsCarryFourByteAddresses) {
    static_assert(sizeof(void*) == 4, "the programs are 32-bit x86");
    static Controller controller;
    EXPECT_EQ(ControllerAddress(&controller), reinterpret_cast<uintptr_t>(&controller));
}

}  // namespace
