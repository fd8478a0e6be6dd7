// The clock and trace seams of the simulator, replaced for the model tests:
// time moves only when a test (or a simulated delay) moves it, and trace
// lines are kept in memory.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "model_test_support.h"

namespace {

std::atomic<int64_t> g_nowUs{0};
std::atomic<int64_t> g_sleptUs{0};
std::atomic<bool> g_trace{false};
std::atomic<bool> g_raw{false};
std::mutex g_traceMu;
std::vector<std::string> g_lines;

// The state directories of one test process live under one root of its own,
// made on first use and removed when the process exits, so test runs leave
// nothing behind. A forked child makes a root of its own on first use and
// never removes its parent's. The path is kept in static storage that no
// destructor touches before the exit handler.
char g_stateRoot[4096];
pid_t g_stateRootOwner = -1;

void RemoveStateRoot() {
    if (getpid() != g_stateRootOwner) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_stateRoot, ignored);
}

const char* StateRoot() {
    if (g_stateRootOwner == getpid()) return g_stateRoot;
    const char* base = std::getenv("TEST_TMPDIR");
    std::snprintf(g_stateRoot, sizeof g_stateRoot, "%s/tidesim-model-XXXXXX", base && *base ? base : "/tmp");
    if (mkdtemp(g_stateRoot) == nullptr) {
        ADD_FAILURE() << "cannot make a state directory root from " << g_stateRoot;
        return g_stateRoot;
    }
    if (g_stateRootOwner == -1) std::atexit(RemoveStateRoot);
    g_stateRootOwner = getpid();
    return g_stateRoot;
}

}  // namespace

namespace tidesim {

int64_t VirtualNowUs() { return g_nowUs.load(); }
void VirtualSleepUs(int64_t us) {
    g_sleptUs += us;
    g_nowUs += us;
}
bool TraceEnabled() { return g_trace.load(); }
bool TraceRawEnabled() { return g_raw.load(); }
void TraceEmit(const char* line) {
    std::lock_guard<std::mutex> lock(g_traceMu);
    g_lines.emplace_back(line);
}

}  // namespace tidesim

namespace modeltest {

void SetNowUs(int64_t us) { g_nowUs = us; }
int64_t NowUs() { return g_nowUs.load(); }
void AdvanceUs(int64_t us) { g_nowUs += us; }
int64_t SleptUs() { return g_sleptUs.load(); }
void ResetRuntime() {
    g_sleptUs = 0;
    EnableTrace(false);
}

void EnableTrace(bool on, bool raw) {
    std::lock_guard<std::mutex> lock(g_traceMu);
    g_lines.clear();
    g_trace = on;
    g_raw = raw;
}

std::vector<std::string> TraceLines() {
    std::lock_guard<std::mutex> lock(g_traceMu);
    return g_lines;
}

std::string TraceField(const std::string& line, const std::string& key) {
    std::string needle = " " + key + "=";
    size_t pos = line.find(needle);
    if (pos == std::string::npos) {
        if (line.compare(0, key.size() + 1, key + "=") != 0) return "";
        pos = 0;
    } else {
        pos += 1;
    }
    pos += key.size() + 1;
    size_t end = line.find(' ', pos);
    return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::string FreshStateDir() {
    static int counter = 0;
    return std::string(StateRoot()) + "/" + std::to_string(++counter);
}

std::string LoadRack(const std::string& json, const std::string& stateDir) {
    char err[512] = {};
    bool ok = tidesim::LoadRackText(json.data(), json.size(), stateDir.c_str(), err, sizeof err);
    EXPECT_TRUE(ok) << err;
    return stateDir;
}

std::string LoadRackError(const std::string& json) {
    char err[512] = {};
    std::string dir = FreshStateDir();
    if (tidesim::LoadRackText(json.data(), json.size(), dir.c_str(), err, sizeof err)) return "";
    return err;
}

void SetUpPort(const ControllerBytes& c, int port, int divisor, bool internalLoop) {
    EXPECT_EQ(PortCall(c, ReqSetIntfMode, port, 1).result, 0);
    EXPECT_EQ(PortCall(c, ReqSetBaudDivisor, port, divisor).result, 0);
    EXPECT_EQ(PortCall(c, ReqSetDataBits, port, 8).result, 0);
    EXPECT_EQ(PortCall(c, ReqSetStopBits, port, 1).result, 0);
    EXPECT_EQ(PortCall(c, ReqSetParity, port, 0).result, 0);
    EXPECT_EQ(PortCall(c, ReqSetInternalLoopback, port, internalLoop ? 1 : 0).result, 0);
    EXPECT_EQ(Channel(c, port, CmdFlushRxFifo).result, 0);
    EXPECT_EQ(Channel(c, port, CmdFlushTxFifo).result, 0);
}

void SendAndWait(const ControllerBytes& c, int port, const std::vector<uint8_t>& data, int64_t waitUs) {
    int moved = -1;
    Result r = Write(c, port, data, 2, 0, &moved);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(moved, static_cast<int>(data.size()));
    AdvanceUs(waitUs);
}

}  // namespace modeltest
