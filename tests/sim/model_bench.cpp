// Timing of the device model under the largest loads the programs make:
// the cost of one request, 128 threads polling FIFO counts without pause on
// 16 boards, and 16 boards x 32 ports looping at 921600 baud. Prints one line
// per figure; "--quick" runs a short version (as the CTest check does).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "model_test_support.h"

using namespace modeltest;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU time of all threads of the process so far.
double CpuSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string SixteenBoards() {
    std::string list;
    for (int i = 0; i < 16; ++i) list += std::string(i ? "," : "") + R"({"devID": "0x41", "plug": "DB9"})";
    return R"({"controllers": [)" + list + "]}";
}

void SingleRequestCost(int n) {
    ControllerBytes c(3);
    PortRequest r = MakePortRequest(c, 7);
    const uint32_t code = PortCode(ReqGetFifoCnt);
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) tidesim::HandleIoctl(code, &r);
    double s = Seconds(t0);
    std::printf("GetFifoCnt, one thread: %.2f us per request (%d requests)\n", s * 1e6 / n, n);

    std::vector<uint8_t> block(512, 0x5A);
    SetUpPort(c, 8, 0, true);
    t0 = Clock::now();
    for (int i = 0; i < n / 10; ++i) {
        Write(c, 8, block);
        AdvanceUs(6000);
        Read(c, 8, 512, 0);
    }
    s = Seconds(t0);
    std::printf("512-byte write + read (mode 0), one thread: %.2f us per pair\n", s * 1e6 / (n / 10));
}

void PollingThreads(double hostSeconds) {
    constexpr int kThreads = 128;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> total{0};
    std::atomic<long long> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ControllerBytes c(t % 16);
            PortRequest r = MakePortRequest(c, (t / 16) % 32);
            const uint32_t code = PortCode(ReqGetFifoCnt);
            long long n = 0;
            while (!go.load()) std::this_thread::yield();
            while (!stop.load(std::memory_order_relaxed)) {
                if (tidesim::HandleIoctl(code, &r) != 0) ++failed;
                ++n;
            }
            total += n;
        });
    }
    auto t0 = Clock::now();
    double cpu0 = CpuSeconds();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(hostSeconds));
    stop = true;
    double s = Seconds(t0);
    for (auto& th : threads) th.join();
    // The CPU time the threads used: on a busy host they share the CPUs with
    // other work, so wall time x CPUs would count time they never ran.
    double cpu = CpuSeconds() - cpu0;
    if (failed.load()) {
        std::printf("GetFifoCnt, %d threads: %lld of %lld requests FAILED\n", kThreads, failed.load(), total.load());
        std::exit(1);
    }
    std::printf("GetFifoCnt, %d threads on 16 boards: %.0f requests/s of wall time, %.2f us of process "
                "CPU time per request\n",
                kThreads, total / s, cpu * 1e6 / static_cast<double>(total));
}

void FullRackLoop(int virtualMs) {
    // Every port of 16 x 32 loops 512-byte blocks at 921600 baud (5.56 ms a block);
    // one pass over all ports per 5.6 virtual ms keeps every line busy.
    std::vector<ControllerBytes> cs;
    for (int b = 0; b < 16; ++b) cs.emplace_back(b);
    for (int b = 0; b < 16; ++b)
        for (int p = 0; p < 32; ++p) SetUpPort(cs[b], p, 0, p % 2 == 0);
    std::vector<uint8_t> block(512);
    for (int i = 0; i < 512; ++i) block[i] = static_cast<uint8_t>(i);
    long long bytes = 0;
    bool ok = true;
    auto t0 = Clock::now();
    const int steps = virtualMs * 1000 / 5600;
    for (int s = 0; s < steps; ++s) {
        for (int b = 0; b < 16; ++b)
            for (int p = 0; p < 32; ++p) Write(cs[b], p, block);
        AdvanceUs(5600);
        for (int b = 0; b < 16; ++b)
            for (int p = 0; p < 32; ++p) {
                FifoCounts n = Counts(cs[b], p);
                ReadBack rb = Read(cs[b], p, 512, 0);
                ok = ok && n.rx == 512 && rb.data == block;
                bytes += static_cast<long long>(rb.data.size());
            }
    }
    double s = Seconds(t0);
    double virt = steps * 5600 / 1e6;
    std::printf("16 boards x 32 ports looping at 921600 baud: %.3f s host for %.3f s virtual "
                "(keeps up to speed %.1f), %lld bytes, data %s\n",
                s, virt, virt / s, bytes, ok ? "intact" : "CORRUPTED");
    if (!ok) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    SetNowUs(1700000000000000LL);
    LoadRack(SixteenBoards(), FreshStateDir());
    if (::testing::Test::HasFailure()) return 1;
    SingleRequestCost(quick ? 20000 : 1000000);
    PollingThreads(quick ? 0.2 : 2.0);
    FullRackLoop(quick ? 100 : 2000);
    return 0;
}
