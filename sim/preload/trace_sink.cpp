#include "trace_sink.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "race_annotations.h"
#include "real_calls.h"
#include "sim_core.h"

namespace tidesim {
namespace {

using OpenFn = int (*)(const char*, int, ...);

std::atomic<int> gFileFd{-1};
std::atomic<bool> gFileRaw{false};
std::atomic<bool> gMemoryOn{false};
std::atomic<bool> gMemoryRaw{false};

// The in-memory trace: grown on demand, never past kMemoryCap (a runaway trace
// must not eat the machine; what does not fit is dropped and marked once).
constexpr size_t kMemoryCap = 256u << 20;
constexpr char kTruncatedLine[] = "trace-truncated\n";
std::mutex gMemoryLock;
char* gMemory = nullptr;
size_t gMemoryLength = 0;
size_t gMemoryCapacity = 0;
bool gMemoryTruncated = false;

// Makes room for `length` more bytes; the lock is held. Room for the
// truncation mark is always kept back.
bool ReserveLocked(size_t length) {
    size_t need = gMemoryLength + length + sizeof kTruncatedLine;
    if (need <= gMemoryCapacity) return true;
    if (need > kMemoryCap) return false;
    size_t want = gMemoryCapacity == 0 ? 64 * 1024 : gMemoryCapacity;
    while (want < need) want *= 2;
    if (want > kMemoryCap) want = kMemoryCap;
    char* grown = static_cast<char*>(realloc(gMemory, want));
    if (grown == nullptr) return false;
    gMemory = grown;
    gMemoryCapacity = want;
    return true;
}

void AnnotateSwitches() {
    TIDESIM_SHARED_ATOMIC(gFileFd);
    TIDESIM_SHARED_ATOMIC(gFileRaw);
    TIDESIM_SHARED_ATOMIC(gMemoryOn);
    TIDESIM_SHARED_ATOMIC(gMemoryRaw);
}

}  // namespace

void InitTraceFromEnvironment() {
    AnnotateSwitches();
    const char* raw = getenv(kTraceRawVariable);
    gFileRaw.store(raw != nullptr && raw[0] != '\0' && strcmp(raw, "0") != 0);
    const char* path = getenv(kTraceVariable);
    if (path == nullptr || path[0] == '\0') return;
    OpenFn realOpen = TIDESIM_REAL(OpenFn, open);
    int fd = realOpen != nullptr
                 ? realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0) {
        fprintf(stderr, "tidesim: cannot open trace file %s: %s\n", path, strerror(errno));
        return;
    }
    gFileFd.store(fd);
}

void ClearMemoryTrace(bool withRaw) {
    std::lock_guard<std::mutex> lock(gMemoryLock);
    AnnotateSwitches();
    gMemoryLength = 0;
    gMemoryTruncated = false;
    gMemoryRaw.store(withRaw);
    gMemoryOn.store(true);
}

size_t ReadMemoryTrace(char* buf, size_t capacity) {
    std::lock_guard<std::mutex> lock(gMemoryLock);
    if (buf != nullptr && capacity > 0) {
        size_t n = gMemoryLength < capacity ? gMemoryLength : capacity;
        if (n > 0) memcpy(buf, gMemory, n);
        if (gMemoryLength < capacity) buf[gMemoryLength] = '\0';
    }
    return gMemoryLength;
}

// ---- The trace seam of the device model. ----

bool TraceEnabled() { return gMemoryOn.load(std::memory_order_relaxed) || gFileFd.load() >= 0; }

bool TraceRawEnabled() {
    return (gMemoryOn.load(std::memory_order_relaxed) && gMemoryRaw.load()) ||
           (gFileFd.load() >= 0 && gFileRaw.load());
}

void TraceEmit(const char* line) {
    if (line == nullptr) return;
    size_t length = strlen(line);
    int fd = gFileFd.load();
    if (fd >= 0) {
        // One writev per line: with O_APPEND the line lands whole even when
        // several threads and processes trace into the same file.
        struct iovec parts[2] = {{const_cast<char*>(line), length},
                                 {const_cast<char*>("\n"), 1}};
        ssize_t ignored = writev(fd, parts, 2);
        (void)ignored;
    }
    if (gMemoryOn.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(gMemoryLock);
        if (gMemoryTruncated) return;
        if (ReserveLocked(length + 1)) {
            memcpy(gMemory + gMemoryLength, line, length);
            gMemory[gMemoryLength + length] = '\n';
            gMemoryLength += length + 1;
        } else if (gMemory != nullptr) {
            gMemoryTruncated = true;
            memcpy(gMemory + gMemoryLength, kTruncatedLine, sizeof kTruncatedLine - 1);
            gMemoryLength += sizeof kTruncatedLine - 1;
        }
    }
}

}  // namespace tidesim
