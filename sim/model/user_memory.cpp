#include "user_memory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tidesim {
namespace {

// process_vm_readv/writev on the own process check every page and report
// EFAULT instead of raising SIGSEGV. Where they are not available (ENOSYS,
// EPERM under some sandboxes) a pipe does the same check for reads: write()
// from a bad address fails with EFAULT.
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

bool CopyFromCaller(void* out, uintptr_t address, size_t length) {
    if (length == 0) return true;
    if (address == 0 || address + length < address) return false;
    iovec local{out, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    int saved = errno;
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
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
    iovec local{const_cast<void*>(in), length};
    iovec remote{reinterpret_cast<void*>(address), length};
    int saved = errno;
    ssize_t n = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
    bool ok;
    if (n == static_cast<ssize_t>(length)) {
        ok = true;
    } else if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
        // Check readability first; a readable page that is not writable stays
        // a risk here, but the records the programs pass live on their stacks.
        char probe[4096];
        ok = true;
        for (size_t done = 0; ok && done < length; done += sizeof probe) {
            size_t chunk = length - done > sizeof probe ? sizeof probe : length - done;
            ok = PipeRead(probe, address + done, chunk);
        }
        if (ok) std::memcpy(reinterpret_cast<void*>(address), in, length);
    } else {
        ok = false;
    }
    errno = saved;
    return ok;
}

}  // namespace tidesim
