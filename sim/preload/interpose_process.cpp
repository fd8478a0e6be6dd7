// The interposers of process services: the program's "reboot" is answered by
// the simulator (recorded in the state directory, never run on the host), and
// thread creation can be made to fail on the rack's chosen attempt.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>

#include "real_calls.h"
#include "session.h"
#include "sim_core.h"

namespace {

using SystemFn = int (*)(const char*);
using PthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// True for the command "reboot", blanks around it allowed.
bool IsRebootCommand(const char* command) {
    while (isspace(static_cast<unsigned char>(*command))) ++command;
    const char* end = command + strlen(command);
    while (end > command && isspace(static_cast<unsigned char>(end[-1]))) --end;
    return end - command == 6 && strncmp(command, "reboot", 6) == 0;
}

}  // namespace

extern "C" {

int system(const char* command) {
    if (command != nullptr && IsRebootCommand(command)) {
        // No shell is started: the simulated machine reboots at once, as far
        // as the program can tell, and the state directory remembers it.
        tidesim::EnsureRackLoaded();
        tidesim::RecordReboot();
        return 0;
    }
    SystemFn real = TIDESIM_REAL(SystemFn, system);
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(command);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) noexcept {
    if (tidesim::EnsureRackLoaded()) {
        int failAt = tidesim::ThreadCreateFailAt();
        int attempt = tidesim::NextThreadAttempt();
        if (failAt > 0 && attempt == failAt) return EAGAIN;
    }
    PthreadCreateFn real = TIDESIM_REAL(PthreadCreateFn, pthread_create);
    return real ? real(thread, attr, start, arg) : ENOSYS;
}

}  // extern "C"
