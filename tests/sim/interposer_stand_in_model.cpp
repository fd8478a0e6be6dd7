// A minimal stand-in for the device model, used only when the simulator is
// configured with TIDESIM_STAND_IN_MODEL (or before the model exists): it
// accepts any JSON rack, answers every request with ENOTTY, offers 16 KB of
// window memory, never fails or traces an open, close or mapping, and counts
// reboots in the state directory. It lets the
// interposer and launcher be built and checked on their own.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim_core.h"

namespace tidesim {
namespace {

std::mutex gLock;
std::string gStateDir;
std::atomic<int> gFailAt{0};
std::atomic<int> gWindowFd{-1};

std::string RebootFile() { return gStateDir + "/reboots"; }

}  // namespace

bool LoadRackText(const char* text, size_t length, const char* stateDir, char* err,
                  size_t errLength) {
    nlohmann::json rack = nlohmann::json::parse(text, text + length, nullptr, false);
    if (rack.is_discarded() || !rack.is_object() || !rack.contains("controllers")) {
        snprintf(err, errLength, "not a rack: JSON object with \"controllers\" expected");
        return false;
    }
    std::lock_guard<std::mutex> lock(gLock);
    gStateDir = stateDir;
    mkdir(stateDir, 0755);
    gFailAt.store(rack.value("threadCreateFailAt", 0));
    return true;
}

bool LoadRackFile(const char* path, const char* stateDir, char* err, size_t errLength) {
    std::ifstream in(path);
    if (!in) {
        snprintf(err, errLength, "cannot read: %s", strerror(errno));
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return LoadRackText(s.data(), s.size(), stateDir, err, errLength);
}

bool ResumeRackFile(const char* path, const char* stateDir, char* err, size_t errLength) {
    return LoadRackFile(path, stateDir, err, errLength);
}

int HandleIoctl(uint32_t code, void* arg) {
    (void)arg;
    if (TraceEnabled()) {
        char line[200];
        snprintf(line, sizeof line,
                 "t=%lld tid=%d req=unknown ctl=-1 port=-1 cmd=-1 value=0 value2=0 res=-1 errno=%d "
                 "code=0x%08x size=%u",
                 static_cast<long long>(VirtualNowUs()), static_cast<int>(gettid()), ENOTTY, code,
                 (code >> 16) & 0x3fff);
        TraceEmit(line);
    }
    errno = ENOTTY;
    return -1;
}

int WindowMemoryFd() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gWindowFd.load() < 0) {
        int fd = memfd_create("tidesim-windows", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, 16 * 1024) != 0) return -1;
        gWindowFd.store(fd);
    }
    return gWindowFd.load();
}

int NodeCallFault(NodeCall) { return 0; }

void TraceNodeCall(const NodeCallFacts&) {}

int ThreadCreateFailAt() { return gFailAt.load(); }

void RecordReboot() {
    std::lock_guard<std::mutex> lock(gLock);
    int count = 0;
    FILE* f = fopen(RebootFile().c_str(), "r");
    if (f != nullptr) {
        if (fscanf(f, "%d", &count) != 1) count = 0;
        fclose(f);
    }
    f = fopen(RebootFile().c_str(), "w");
    if (f != nullptr) {
        fprintf(f, "%d\n", count + 1);
        fclose(f);
    }
}

int RebootCount() {
    std::lock_guard<std::mutex> lock(gLock);
    int count = 0;
    FILE* f = fopen(RebootFile().c_str(), "r");
    if (f != nullptr) {
        if (fscanf(f, "%d", &count) != 1) count = 0;
        fclose(f);
    }
    return count;
}

}  // namespace tidesim
