#include "user_memory.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tidesim {
namespace {

// ---- Memory known to stay mapped, read and written without a system call. ----
// The programs keep their Controller records in static arrays and build every
// request record on the calling thread's stack. The main program's writable
// segments stay mapped for the life of the process, and the part of the
// calling thread's stack above the current frame is in use by its callers, so
// both can be copied directly. Anything else goes through the kernel's checked
// copy.

struct Range {
    uintptr_t lo = 0;
    uintptr_t hi = 0;  // one past the end
};

constexpr int kMaxRanges = 8;
Range g_writable[kMaxRanges];  // the program's writable segments, less its read-only-after-start part
Range g_relro[kMaxRanges];
int g_writableCount = 0;
int g_relroCount = 0;
std::once_flag g_rangesOnce;

int CollectMainProgram(dl_phdr_info* info, size_t, void* done) {
    if (*static_cast<bool*>(done)) return 1;
    *static_cast<bool*>(done) = true;  // the first entry is the main program
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        Range r{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) && (ph.p_flags & PF_R) && g_writableCount < kMaxRanges) {
            g_writable[g_writableCount++] = r;
        } else if (ph.p_type == PT_GNU_RELRO && g_relroCount < kMaxRanges) {
            // Round out to whole pages: the loader protects the pages it covers.
            long page = sysconf(_SC_PAGESIZE);
            r.lo &= ~static_cast<uintptr_t>(page - 1);
            r.hi = (r.hi + page - 1) & ~static_cast<uintptr_t>(page - 1);
            g_relro[g_relroCount++] = r;
        }
    }
    return 1;
}

void FindProgramRanges() {
    bool done = false;
    dl_iterate_phdr(CollectMainProgram, &done);
}

bool Within(const Range& r, uintptr_t a, size_t n) { return a >= r.lo && a + n <= r.hi && a + n >= a; }

bool Touches(const Range& r, uintptr_t a, size_t n) { return a < r.hi && a + n > r.lo; }

bool InProgramData(uintptr_t a, size_t n, bool forWrite) {
    std::call_once(g_rangesOnce, FindProgramRanges);
    bool inside = false;
    for (int i = 0; i < g_writableCount && !inside; ++i) inside = Within(g_writable[i], a, n);
    if (!inside) return false;
    if (forWrite) {
        for (int i = 0; i < g_relroCount; ++i) {
            if (Touches(g_relro[i], a, n)) return false;
        }
    }
    return true;
}

// The calling thread's stack top, found once per thread.
struct StackInfo {
    uintptr_t hi;
    int state;  // 0 unknown, 1 known, -1 unavailable
};
thread_local StackInfo t_stack;
thread_local uintptr_t t_floor;  // lowest address of the request's caller frames, 0 = unknown

enum class StackPlace { Elsewhere, Callers, OurFrames };

__attribute__((noinline)) StackPlace PlaceOnOwnStack(uintptr_t a, size_t n) {
    if (t_stack.state == 0) {
        pthread_attr_t attr;
        void* base = nullptr;
        size_t size = 0;
        t_stack.state = -1;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            if (pthread_attr_getstack(&attr, &base, &size) == 0 && base) {
                t_stack.hi = reinterpret_cast<uintptr_t>(base) + size;
                t_stack.state = 1;
            }
            pthread_attr_destroy(&attr);
        }
    }
    volatile char here = 0;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    const uintptr_t floor = t_floor > sp ? t_floor : sp;
    // The simulator's own frames of this request: no record of the caller
    // can lie there, and writing into them would corrupt the request itself.
    if (a < floor && a + n > sp) return StackPlace::OurFrames;
    if (t_stack.state != 1) return StackPlace::Elsewhere;
    // Everything between the request's entry and the top of the stack belongs
    // to the frames that called it.
    if (a >= floor && a + n <= t_stack.hi && a + n >= a) return StackPlace::Callers;
    return StackPlace::Elsewhere;
}

// 1: copy directly, 0: ask the kernel, -1: refuse.
int Route(uintptr_t a, size_t n, bool forWrite) {
    StackPlace place = PlaceOnOwnStack(a, n);
    if (place == StackPlace::OurFrames) return -1;
    if (place == StackPlace::Callers || InProgramData(a, n, forWrite)) return 1;
    return 0;
}

// ---- The kernel's checked copy. ----

std::atomic<pid_t> g_pid{0};
std::once_flag g_forkOnce;

void ForgetPid() { g_pid.store(0); }

pid_t OwnPid() {
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        std::call_once(g_forkOnce, [] { pthread_atfork(nullptr, nullptr, ForgetPid); });
        pid = getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Where process_vm_readv/writev are not available (ENOSYS, EPERM under some
// sandboxes) a pipe does the same check for reads: write() from a bad address
// fails with EFAULT.
bool PipeRead(void* out, uintptr_t address, size_t length) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < length) {
        size_t chunk = length - done > 4096 ? 4096 : length - done;
        ssize_t w = write(fds[1], reinterpret_cast<const void*>(address + done), chunk);
        if (w <= 0) {
            ok = false;
            break;
        }
        ssize_t r = read(fds[0], static_cast<char*>(out) + done, static_cast<size_t>(w));
        if (r != w) ok = false;
        done += static_cast<size_t>(w);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

}  // namespace

void SetCallerFloor(uintptr_t floor) { t_floor = floor; }

bool CopyFromCaller(void* out, uintptr_t address, size_t length) {
    if (length == 0) return true;
    if (address == 0 || address + length < address) return false;
    const int route = Route(address, length, false);
    if (route < 0) return false;
    if (route > 0) {
        std::memcpy(out, reinterpret_cast<const void*>(address), length);
        return true;
    }
    iovec local{out, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    int saved = errno;
    ssize_t n = process_vm_readv(OwnPid(), &local, 1, &remote, 1, 0);
    bool ok;
    if (n == static_cast<ssize_t>(length)) {
        ok = true;
    } else if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
        ok = PipeRead(out, address, length);
    } else {
        ok = false;
    }
    errno = saved;
    return ok;
}

bool CopyToCaller(uintptr_t address, const void* in, size_t length) {
    if (length == 0) return true;
    if (address == 0 || address + length < address) return false;
    const int route = Route(address, length, true);
    if (route < 0) return false;
    if (route > 0) {
        std::memcpy(reinterpret_cast<void*>(address), in, length);
        return true;
    }
    iovec local{const_cast<void*>(in), length};
    iovec remote{reinterpret_cast<void*>(address), length};
    int saved = errno;
    ssize_t n = process_vm_writev(OwnPid(), &local, 1, &remote, 1, 0);
    bool ok = n == static_cast<ssize_t>(length);
    // Without process_vm_writev nothing outside the known memory can be
    // written safely: report the failure rather than risk a fault.
    errno = saved;
    return ok;
}

}  // namespace tidesim
