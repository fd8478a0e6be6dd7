// Many threads on many controllers at once, as the stress and production
// tests drive them: every port keeps its own bytes in order, counts stay
// consistent, and nothing is lost or mixed between ports. Run under DRD in CI.
#include <atomic>
#include <thread>

#include "model_test_support.h"

namespace modeltest {
namespace {

class ConcurrencyTest : public ModelTest {};

std::string Rack(int boards) {
    std::string list;
    for (int i = 0; i < boards; ++i) list += std::string(i ? "," : "") + R"({"devID": "0x41", "plug": "DB9"})";
    return R"({"controllers": [)" + list + "]}";
}

// Each of the 4 boards gets 8 threads, and thread t owns ports 4t to 4t+3, so the 32 ports of a
// board are split with no port shared between threads. Every thread sets up its own ports, then
// loops two 512-byte blocks on each and counts any failed call or mismatched block.
TEST_F(ConcurrencyTest, PortThreadsOnEveryBoardKeepTheirOwnData) {
    constexpr int kBoards = 4;
    constexpr int kPortsPerThread = 4;  // ports of one board served by one thread
    constexpr int kThreadsPerBoard = 8;
    constexpr int kBlocks = 2;
    LoadRack(Rack(kBoards));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // The clock moves on by itself, as the virtual clock does.
    std::thread clock([&] {
        while (!stop.load()) {
            AdvanceUs(200);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int b = 0; b < kBoards; ++b) {
        for (int t = 0; t < kThreadsPerBoard; ++t) {
            workers.emplace_back([&, b, t] {
                ControllerBytes c(b);
                for (int k = 0; k < kPortsPerThread; ++k) {
                    const int port = t * kPortsPerThread + k;
                    if (PortCall(c, ReqSetBaudDivisor, port, 0).result != 0) ++failures;
                    // Alternates internal loopback off and on between neighbouring ports; every
                    // port is still expected to hand back exactly the block it sent.
                    if (PortCall(c, ReqSetInternalLoopback, port, k % 2).result != 0) ++failures;
                }
                for (int blk = 0; blk < kBlocks; ++blk) {
                    for (int k = 0; k < kPortsPerThread; ++k) {
                        const int port = t * kPortsPerThread + k;
                        std::vector<uint8_t> sent(512);
                        // The pattern depends on port, board and block, so a byte from another
                        // port or a leftover from the previous block makes `got` differ. For
                        // example, board 1, port 5, block 0 starts at 5*3 + 1*7 + 0 = 22.
                        for (int i = 0; i < 512; ++i) sent[i] = static_cast<uint8_t>(i + port * 3 + b * 7 + blk);
                        int moved = 0;
                        if (Write(c, port, sent, 2, 0, &moved).result != 0 || moved != 512) ++failures;
                        std::vector<uint8_t> got;
                        // Gathers the block piece by piece, up to 2,000,000 polls. Each read asks
                        // only for the bytes still missing, so it cannot take bytes of the next
                        // block, and an empty FIFO yields so the clock thread gets to run.
                        for (int spins = 0; spins < 2000000 && got.size() < 512; ++spins) {
                            FifoCounts n = Counts(c, port);
                            if (n.res.result != 0) ++failures;
                            if (n.rx > 0) {
                                ReadBack rb = Read(c, port, 512 - static_cast<int>(got.size()), 0);
                                got.insert(got.end(), rb.data.begin(), rb.data.end());
                            } else {
                                std::this_thread::yield();
                            }
                        }
                        if (got != sent) ++failures;
                    }
                }
            });
        }
    }
    // Workers are joined before `stop` is set, so the clock keeps advancing until the last worker
    // has finished polling.
    for (auto& w : workers) w.join();
    stop = true;
    clock.join();
    EXPECT_EQ(failures.load(), 0);
}

// Enumerates 200 times, with a reboot at i = 0, 50, 100 and 150, while another thread keeps
// looping 3-byte blocks on board 2, port 5. Every Find must still succeed and report 3 boards.
TEST_F(ConcurrencyTest, EnumerationAndRebootWhileTheBoardsAreBusy) {
    LoadRack(Rack(3));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread busy([&] {
        ControllerBytes c(2);
        while (!stop.load()) {
            if (Write(c, 5, {1, 2, 3}).result != 0) ++failures;
            AdvanceUs(50);
            // Only the write result is counted; the read just drains what came back.
            Read(c, 5, 3);
        }
    });
    for (int i = 0; i < 200; ++i) {
        PciFindResultT<16, true> f;
        if (Find(f).result != 0 || f.count != 3) ++failures;
        if (i % 50 == 0) tidesim::RecordReboot();
    }
    stop = true;
    busy.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace modeltest
