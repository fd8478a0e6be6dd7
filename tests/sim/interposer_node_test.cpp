// The device node's open, close and mapping as a program makes them under
// tidesim: each in the trace with its result, and the rack's faults that make
// the open or the mapping fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver_records.h"
#include "sim_control.h"

namespace {

// Length of the one mapping the device accepts, taken at offset 0.
constexpr size_t kWindowBytes = 16 * 1024;

// One board with devID 0x43, and the faults JSON spliced in as text: Rack("[]") gives a rack with
// no faults.
std::string Rack(const std::string& faults) {
    return R"({"freshState": true, "controllers": [{"devID": "0x43"}], "faults": )" + faults + "}";
}

// The trace lines of the device node's own calls, in order.
std::vector<SimTraceLine> NodeCalls() {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& line : SimTrace()) {
        // Lines named after request numbers are dropped, which leaves only the node's open, close
        // and mmap lines.
        if (line.req == "open" || line.req == "close" || line.req == "mmap") out.push_back(line);
    }
    return out;
}

class NodeCallTest : public testing::Test {
protected:
    // No rack is loaded here; each test loads its own.
    void SetUp() override { ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim"; }
};

TEST_F(NodeCallTest, OpenMapAndCloseAreTracedInOrder) {
    SimLoadRack(Rack("[]"));
    SimTraceClear();
    int fd = open("/dev/kx9mod", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    void* windows = mmap(nullptr, kWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(windows, MAP_FAILED);
    munmap(windows, kWindowBytes);
    // The refused mapping still leaves an mmap line, with its EINVAL.
    EXPECT_EQ(mmap(nullptr, kWindowBytes, PROT_READ, MAP_SHARED, fd, 4096), MAP_FAILED);
    PciDeviceRequest ask = {0, 0x43};
    EXPECT_EQ(ioctl(fd, RequestCode(ReqPciFindDevice, sizeof ask), &ask), 0);
    int copy = dup(fd);
    ASSERT_GE(copy, 0);
    int pipeFds[2];
    // The pipe's descriptors are not the device, so their creation and closes leave no line.
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(close(copy), 0);
    EXPECT_EQ(close(fd), 0);

    std::vector<SimTraceLine> all = SimTrace();
    ASSERT_EQ(all.size(), 6u) << "other descriptors leave no line";
    const char* order[] = {"open", "mmap", "mmap", "ReqPciFindDevice", "close", "close"};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].req, order[i]) << all[i].text;
        // Node calls have no board and carry ctl -1; only the request names board 0.
        EXPECT_EQ(all[i].ctl, i == 3 ? 0 : -1) << all[i].text;
        if (i > 0) {
            EXPECT_GE(all[i].timeUs, all[i - 1].timeUs);
        }
    }
    const SimTraceLine& opened = all[0];
    EXPECT_EQ(opened.result, fd);
    // For an open, value holds the descriptor and value2 holds the flags it was opened with.
    EXPECT_EQ(opened.value, fd);
    EXPECT_EQ(opened.extra.at("fd"), std::to_string(fd));
    EXPECT_EQ(strtol(opened.extra.at("flags").c_str(), nullptr, 0), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(opened.value2, O_RDWR | O_NONBLOCK);
    EXPECT_EQ(all[1].result, 0);
    EXPECT_EQ(all[1].err, 0);
    EXPECT_EQ(all[1].extra.at("length"), "16384");
    EXPECT_EQ(all[1].extra.at("fd"), std::to_string(fd));
    EXPECT_EQ(all[2].result, -1);
    EXPECT_EQ(all[2].err, EINVAL);
    EXPECT_EQ(all[2].extra.at("offset"), "4096");
    // The copy is closed first, and its close is traced as a device close under its own number.
    EXPECT_EQ(all[4].extra.at("fd"), std::to_string(copy)) << "a copy of the device is the device";
    EXPECT_EQ(all[5].extra.at("fd"), std::to_string(fd));
    EXPECT_EQ(all[5].result, 0);
}

TEST_F(NodeCallTest, FailedOpensAndClosesAreTracedWithTheirErrno) {
    SimLoadRack(Rack("[]"));
    SimTraceClear();
    EXPECT_EQ(open("/dev/kx9mod", O_RDONLY | O_DIRECTORY), -1);
    int fd = open("/dev/kx9mod", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(close(fd), 0);
    std::vector<SimTraceLine> calls = NodeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].req, "open");
    EXPECT_EQ(calls[0].result, -1);
    EXPECT_EQ(calls[0].err, ENOTDIR);
    // A failed open records -1 as its descriptor.
    EXPECT_EQ(calls[0].value, -1);
    EXPECT_EQ(calls[1].result, fd);
    EXPECT_EQ(calls[1].value2 & O_NONBLOCK, 0) << "a blocking open";
    EXPECT_EQ(calls[2].req, "close");
}

TEST_F(NodeCallTest, RackFaultsMakeTheOpenOrTheMappingFail) {
    struct Case {
        const char* faults;
        // A fault without "nth" fails every call of its kind; with "nth" it fails only that call,
        // counted from 1. For example, nth 2 with EIO fails the second mapping, while the first
        // and third succeed.
        std::vector<int> opens;  // errno of opens 1..3 (0 = opened)
        std::vector<int> maps;   // errno of mappings 1..3 on an open device
    } cases[] = {
        {R"([{"req": "mmap", "errno": "ENOMEM"}])", {0, 0, 0}, {ENOMEM, ENOMEM, ENOMEM}},
        {R"([{"req": "mmap", "nth": 2, "errno": "EIO"}])", {0, 0, 0}, {0, EIO, 0}},
        {R"([{"req": "open", "errno": "ENOENT"}])", {ENOENT, ENOENT, ENOENT}, {}},
        {R"([{"req": "open", "nth": 1, "errno": "EBUSY"}])", {EBUSY, 0, 0}, {0, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.faults);
        SimLoadRack(Rack(k.faults));
        SimTraceClear();
        int fd = -1;
        std::vector<int> opens;
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            int got = open("/dev/kx9mod", O_RDWR | O_NONBLOCK);
            opens.push_back(got < 0 ? errno : 0);
            // The first descriptor that opens is kept and later ones are closed; with EBUSY on the
            // first open, the second open's descriptor is kept.
            if (got >= 0 && fd < 0) fd = got;
            else if (got >= 0) close(got);
        }
        EXPECT_EQ(opens, k.opens);
        std::vector<int> maps;
        // When every open fails, no mapping is attempted and maps stays empty.
        for (size_t i = 0; fd >= 0 && i < 3; ++i) {
            errno = 0;
            void* windows = mmap(nullptr, kWindowBytes, PROT_READ, MAP_SHARED, fd, 0);
            maps.push_back(windows == MAP_FAILED ? errno : 0);
            if (windows != MAP_FAILED) munmap(windows, kWindowBytes);
        }
        EXPECT_EQ(maps, k.maps);
        if (fd >= 0) {
            PciDeviceRequest ask = {0, 0x43};
            EXPECT_EQ(ioctl(fd, RequestCode(ReqPciFindDevice, sizeof ask), &ask), 0) << "requests still served";
            close(fd);
        }
        // The trace shows each failure with its errno.
        std::vector<int> traced;
        // Closes are skipped; all the opens come before any mapping, so the traced results line up
        // with opens followed by maps.
        for (const SimTraceLine& line : NodeCalls()) {
            if (line.req != "close") traced.push_back(line.result < 0 ? line.err : 0);
        }
        std::vector<int> expected = k.opens;
        expected.insert(expected.end(), k.maps.begin(), k.maps.end());
        EXPECT_EQ(traced, expected);
    }
}

TEST_F(NodeCallTest, SuccessLeavesErrnoAlone) {
    SimLoadRack(Rack("[]"));
    // errno is set once before both the open and the mapping, and must survive both; it is set
    // again before the close.
    errno = 1234;
    int fd = open("/dev/kx9mod", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(errno, 1234);
    void* windows = mmap(nullptr, kWindowBytes, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(windows, MAP_FAILED);
    EXPECT_EQ(errno, 1234);
    munmap(windows, kWindowBytes);
    errno = 1234;
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(errno, 1234);
}

}  // namespace
