// The interposers of the device node: open (every entry point of the C
// library), close, dup, ioctl and mmap. Calls that do not concern
// "/dev/kx9mod" or one of its descriptors go to the C library untouched.
#undef _FORTIFY_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "device_table.h"
#include "real_calls.h"
#include "sim_core.h"

namespace {

using OpenFn = int (*)(const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using OpenatFn = int (*)(int, const char*, int, ...);
using Openat2Fn = int (*)(int, const char*, int);
using CloseFn = int (*)(int);
using DupFn = int (*)(int);
using Dup2Fn = int (*)(int, int);
using Dup3Fn = int (*)(int, int, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
using Mmap64Fn = void* (*)(void*, size_t, int, int, int, off64_t);

constexpr size_t kWindowBytes = 16 * 1024;

bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Declares `mode` and reads it from the variadic open's arguments after
// `flags` when the flags say one was passed.
#define TIDESIM_OPEN_MODE(mode, flags)   \
    mode_t mode = 0;                     \
    if (NeedsMode(flags)) {              \
        va_list ap;                      \
        va_start(ap, flags);             \
        mode = va_arg(ap, mode_t);       \
        va_end(ap);                      \
    }

int NoReal() {
    errno = ENOSYS;
    return -1;
}

// The opens that may carry a mode: the device node, or the C library's own.
int OpenPath(OpenFn real, const char* path, int flags, mode_t mode) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    return real ? real(path, flags, mode) : NoReal();
}

int OpenPathAt(OpenatFn real, int dirfd, const char* path, int flags, mode_t mode) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    return real ? real(dirfd, path, flags, mode) : NoReal();
}

// One request on a device descriptor. The model leaves errno as a driver
// would on failure; on success errno is what it was before the call.
int ServeRequest(unsigned long request, void* arg) {
    int saved = errno;
    int result = tidesim::HandleIoctl(static_cast<uint32_t>(request), arg);
    if (result >= 0) errno = saved;
    return result;
}

// The register windows: 16 KB at offset 0 of the device, backed by the
// model's window memory (shared unless the caller asks for a private copy).
void* MapNode(void* addr, size_t length, int prot, int flags, long long offset) {
    if (offset != 0 || length == 0 || length > kWindowBytes) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    if (int err = tidesim::NodeCallFault(tidesim::NodeCall::Map)) {
        errno = err;
        return MAP_FAILED;
    }
    int memoryFd = tidesim::WindowMemoryFd();
    if (memoryFd < 0) return MAP_FAILED;
    MmapFn real = TIDESIM_REAL(MmapFn, mmap);
    if (real == nullptr) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags, memoryFd, 0);
}

// A mapping of the device descriptor fd, failing as the rack's mapping faults
// say; traced.
void* MapWindows(int fd, void* addr, size_t length, int prot, int flags, long long offset) {
    const int saved = errno;
    tidesim::NodeCallFacts facts;
    facts.call = tidesim::NodeCall::Map;
    facts.nowUs = tidesim::VirtualNowUs();
    facts.fd = fd;
    facts.flags = flags;
    facts.prot = prot;
    facts.length = static_cast<long long>(length);
    facts.offset = offset;
    void* p = MapNode(addr, length, prot, flags, offset);
    tidesim::TraceNodeResult(facts, p == MAP_FAILED ? -1 : 0, saved);
    return p;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    TIDESIM_OPEN_MODE(mode, flags)
    return OpenPath(TIDESIM_REAL(OpenFn, open), path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    TIDESIM_OPEN_MODE(mode, flags)
    return OpenPath(TIDESIM_REAL(OpenFn, open64), path, flags, mode);
}

int __open_2(const char* path, int flags) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    Open2Fn real = TIDESIM_REAL(Open2Fn, __open_2);
    return real ? real(path, flags) : NoReal();
}

int __open64_2(const char* path, int flags) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    Open2Fn real = TIDESIM_REAL(Open2Fn, __open64_2);
    return real ? real(path, flags) : NoReal();
}

int openat(int dirfd, const char* path, int flags, ...) {
    TIDESIM_OPEN_MODE(mode, flags)
    return OpenPathAt(TIDESIM_REAL(OpenatFn, openat), dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    TIDESIM_OPEN_MODE(mode, flags)
    return OpenPathAt(TIDESIM_REAL(OpenatFn, openat64), dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    Openat2Fn real = TIDESIM_REAL(Openat2Fn, __openat_2);
    return real ? real(dirfd, path, flags) : NoReal();
}

int __openat64_2(int dirfd, const char* path, int flags) {
    if (tidesim::IsDevicePath(path)) return tidesim::OpenDevice(flags);
    Openat2Fn real = TIDESIM_REAL(Openat2Fn, __openat64_2);
    return real ? real(dirfd, path, flags) : NoReal();
}

int close(int fd) {
    if (tidesim::IsDeviceFd(fd)) return tidesim::CloseDevice(fd);
    CloseFn real = TIDESIM_REAL(CloseFn, close);
    return real ? real(fd) : NoReal();
}

int dup(int fd) noexcept {
    DupFn real = TIDESIM_REAL(DupFn, dup);
    int copy = real ? real(fd) : NoReal();
    if (copy >= 0) tidesim::NoteDeviceCopy(fd, copy);
    return copy;
}

int dup2(int fd, int target) noexcept {
    Dup2Fn real = TIDESIM_REAL(Dup2Fn, dup2);
    int copy = real ? real(fd, target) : NoReal();
    if (copy >= 0) tidesim::NoteDeviceCopy(fd, copy);
    return copy;
}

int dup3(int fd, int target, int flags) noexcept {
    Dup3Fn real = TIDESIM_REAL(Dup3Fn, dup3);
    int copy = real ? real(fd, target, flags) : NoReal();
    if (copy >= 0) tidesim::NoteDeviceCopy(fd, copy);
    return copy;
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (tidesim::IsDeviceFd(fd)) return ServeRequest(request, arg);
    IoctlFn real = TIDESIM_REAL(IoctlFn, ioctl);
    return real ? real(fd, request, arg) : NoReal();
}

int __ioctl_time64(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (tidesim::IsDeviceFd(fd)) return ServeRequest(request, arg);
    IoctlFn real = TIDESIM_REAL(IoctlFn, __ioctl_time64);
    return real ? real(fd, request, arg) : NoReal();
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    if ((flags & MAP_ANONYMOUS) == 0 && tidesim::IsDeviceFd(fd))
        return MapWindows(fd, addr, length, prot, flags, offset);
    MmapFn real = TIDESIM_REAL(MmapFn, mmap);
    if (real == nullptr) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) noexcept {
    if ((flags & MAP_ANONYMOUS) == 0 && tidesim::IsDeviceFd(fd))
        return MapWindows(fd, addr, length, prot, flags, offset);
    Mmap64Fn real = TIDESIM_REAL(Mmap64Fn, mmap64);
    if (real == nullptr) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags, fd, offset);
}

}  // extern "C"
