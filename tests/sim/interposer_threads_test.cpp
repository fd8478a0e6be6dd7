// Many threads on the device and the clock at once, as the programs' port
// threads use them: every block comes back whole on its own port. CI also runs
// this test under valgrind's DRD.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "driver_records.h"
#include "sim_control.h"

namespace {

// Eight threads drive two boards with four ports each through ioctl on the simulated device, each
// passing four 128-byte blocks through its own port: write, poll the FIFO count until the block is
// in or 500000 microseconds of gettimeofday time pass, then read it back and compare. A shared
// atomic counter tallies every ioctl, so the test can require exactly one trace line per request.
// The trace must be cleared before the threads start and read after they are joined.
int64_t VirtualUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct Board {
    // The board index is stored at kControllerIndexOffset, and the record's address, cut to 32
    // bits, is what each request names as its controller.
    explicit Board(int index) { memcpy(record + kControllerIndexOffset, &index, 4); }
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)); }
    alignas(4) uint8_t record[kControllerProdBytes] = {};
};

// Every ioctl must go through Request, or the count will no longer match the trace lines.
std::atomic<long> gRequests{0};

int Request(int fd, uint32_t code, void* record) {
    gRequests.fetch_add(1);
    return ioctl(fd, code, record);
}

// Loops `blocks` blocks through one port; returns the number of bad blocks.
int LoopPort(int fd, const Board& board, int port, int blocks) {
    int bad = 0;
    PortRequest setting;
    memset(&setting, 0, sizeof setting);
    setting.port = port;
    setting.controller = board.Address();
    // If the port cannot be set up, all of its blocks count as bad.
    if (Request(fd, RequestCode(ReqSetBaudDivisor, sizeof setting), &setting) != 0) return blocks;
    for (int block = 0; block < blocks; ++block) {
        PortDataRequest out;
        memset(&out, 0, sizeof out);
        out.port = port;
        out.count = 128;
        out.mode = 1;
        out.controller = board.Address();
        // The pattern differs per port: port 2, block 1 starts with 2*31+1+0 = 63, so a block that
        // comes back on the wrong port fails the memcmp.
        for (int i = 0; i < out.count; ++i) out.data[i] = static_cast<uint8_t>(port * 31 + block + i);
        if (Request(fd, RequestCode(ReqWriteData, sizeof out), &out) != 0) {
            ++bad;
            continue;
        }
        // A failed count request ends the wait early, and the read that follows then decides
        // whether the block is bad.
        int64_t end = VirtualUs() + 500000;
        PortRequest counts = setting;
        do {
            counts.value = counts.value2 = 0;
            if (Request(fd, RequestCode(ReqGetFifoCnt, sizeof counts), &counts) != 0) break;
        } while (counts.value2 < out.count && VirtualUs() < end);
        PortDataRequest in;
        memset(&in, 0, sizeof in);
        in.port = port;
        in.count = out.count;
        in.mode = 1;
        in.controller = board.Address();
        if (Request(fd, RequestCode(ReqReadData, sizeof in), &in) != 0 || in.count != out.count ||
            memcmp(in.data, out.data, static_cast<size_t>(out.count)) != 0)
            ++bad;
    }
    return bad;
}

TEST(InterposerThreadsTest, PortThreadsOnTwoBoardsKeepTheirOwnDataAndTraceEveryRequestWhole) {
    ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim";
    SimLoadRack(R"({"freshState": true, "controllers": [
        {"devID": "0x43", "plug": "DB9"}, {"devID": "0x43", "plug": "DB25"}]})");
    int fd = open("/dev/kx9mod", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    static const Board boards[2] = {Board(0), Board(1)};
    SimTraceClear(true);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // Each lambda copies b and port but shares fd, boards and bad by reference.
    for (int b = 0; b < 2; ++b)
        for (int port = 0; port < 4; ++port)
            threads.emplace_back([&, b, port] { bad += LoopPort(fd, boards[b], port, 4); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);

    // One whole line per request, none lost or interleaved.
    auto lines = SimTrace();
    close(fd);
    // Requests from all threads are counted, so any lost or merged trace line changes the total.
    EXPECT_EQ(static_cast<long>(lines.size()), gRequests.load());
    for (const auto& line : lines) {
        ASSERT_EQ(line.text.rfind("t=", 0), 0u) << line.text;
        ASSERT_FALSE(line.req.empty()) << line.text;
        ASSERT_FALSE(line.raw.empty()) << line.text;
        ASSERT_EQ(line.raw.size() % 2, 0u) << line.text;
    }
}

}  // namespace
