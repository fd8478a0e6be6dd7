#include "device_table.h"

#include <errno.h>
#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "race_annotations.h"
#include "real_calls.h"
#include "session.h"
#include "sim_core.h"

namespace tidesim {
namespace {

using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);

// Descriptors above this are never handed out for the device (the open fails
// with EMFILE instead), so the table stays a fixed array.
constexpr int kMaxDeviceFd = 65536;
std::atomic<uint32_t> gIsDevice[kMaxDeviceFd / 32];
std::atomic<int> gOpenCount{0};  // fast path: no device open, nothing to look up

void Mark(int fd) {
    TIDESIM_SHARED_ATOMIC(gOpenCount);
    TIDESIM_SHARED_ATOMIC(gIsDevice[fd / 32]);
    gIsDevice[fd / 32].fetch_or(1u << (fd % 32));
    gOpenCount.fetch_add(1);
}

// The open itself, without its trace line.
int OpenNode(int flags) {
    // The node is a character device: it cannot be a directory, created
    // exclusively or opened as a temporary file.
    if ((flags & O_DIRECTORY) == O_DIRECTORY) {
        errno = ENOTDIR;
        return -1;
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        errno = EEXIST;
        return -1;
    }
    if (!EnsureRackLoaded()) {
        errno = ENODEV;
        return -1;
    }
    if (int err = NodeCallFault(NodeCall::Open)) {
        errno = err;
        return -1;
    }
    OpenFn realOpen = TIDESIM_REAL(OpenFn, open);
    if (realOpen == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    int fd = realOpen("/dev/null", flags & (O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd < 0) return -1;
    if (fd >= kMaxDeviceFd) {
        TIDESIM_REAL(CloseFn, close)(fd);
        errno = EMFILE;
        return -1;
    }
    Mark(fd);
    return fd;
}

}  // namespace

bool IsDevicePath(const char* path) { return path != nullptr && strcmp(path, kDevicePath) == 0; }

int OpenDevice(int flags) {
    const int saved = errno;
    EnsureSession();
    NodeCallFacts facts;
    facts.call = NodeCall::Open;
    facts.nowUs = VirtualNowUs();
    facts.flags = flags;
    const int fd = OpenNode(flags);
    facts.fd = fd;
    TraceNodeResult(facts, fd, saved);
    return fd;
}

int CloseDevice(int fd) {
    const int saved = errno;
    NodeCallFacts facts;
    facts.call = NodeCall::Close;
    facts.nowUs = VirtualNowUs();
    facts.fd = fd;
    ForgetDevice(fd);
    CloseFn realClose = TIDESIM_REAL(CloseFn, close);
    int result = -1;
    if (realClose != nullptr) {
        result = realClose(fd);
    } else {
        errno = ENOSYS;
    }
    TraceNodeResult(facts, result, saved);
    return result;
}

void TraceNodeResult(NodeCallFacts& facts, int result, int savedErrno) {
    const int err = errno;
    if (TraceEnabled()) {
        facts.result = result;
        facts.err = result < 0 ? err : 0;
        TraceNodeCall(facts);
    }
    errno = result < 0 ? err : savedErrno;
}

bool IsDeviceFd(int fd) {
    if (gOpenCount.load(std::memory_order_relaxed) == 0) return false;
    if (fd < 0 || fd >= kMaxDeviceFd) return false;
    return (gIsDevice[fd / 32].load() & (1u << (fd % 32))) != 0;
}

void NoteDeviceCopy(int from, int fd) {
    if (fd < 0 || fd >= kMaxDeviceFd || fd == from) return;
    ForgetDevice(fd);
    if (IsDeviceFd(from)) Mark(fd);
}

void ForgetDevice(int fd) {
    if (fd < 0 || fd >= kMaxDeviceFd) return;
    uint32_t bit = 1u << (fd % 32);
    // Only device descriptors are written: closing any other file stays a
    // read of the table.
    if (gOpenCount.load() == 0 || (gIsDevice[fd / 32].load() & bit) == 0) return;
    if (gIsDevice[fd / 32].fetch_and(~bit) & bit) gOpenCount.fetch_sub(1);
}

}  // namespace tidesim
