// The interposers of process services: a restart or power-off command given
// to system() is answered by the simulator (recorded in the state directory
// and the trace, never run on the host), and thread creation can be made to
// fail on the rack's chosen attempt. Commands started by exec or posix_spawn
// are answered by tidesim-power (sim/power/interpose_exec.c), which records
// through tidesim_record_power.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "power_command.h"
#include "power_target.h"
#include "real_calls.h"
#include "session.h"
#include "sim_core.h"
#include "tidesim_control.h"

namespace {

using SystemFn = int (*)(const char*);
using PthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The command line as one trace value: blanks, '%' and bytes that are not
// printable as %XX.
std::string TraceWords(const char* command) {
    std::string out;
    for (const char* p = command; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c > ' ' && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

extern "C" {

int tidesim_record_power(const char* how, const char* command) {
    if (how == nullptr || command == nullptr || !tidesim::EnsureRackLoaded()) return -1;
    tidesim::RecordReboot();
    if (tidesim::TraceEnabled()) {
        char head[160];
        snprintf(head, sizeof head,
                 "t=%lld tid=%ld req=reboot ctl=-1 port=-1 cmd=-1 value=%d value2=0 res=0 errno=0 "
                 "code=0x00000000 size=0 how=",
                 static_cast<long long>(tidesim::VirtualNowUs()), static_cast<long>(syscall(SYS_gettid)),
                 tidesim::RebootCount());
        std::string line = head + TraceWords(how) + " command=" + TraceWords(command);
        tidesim::TraceEmit(line.c_str());
    }
    return 0;
}

int system(const char* command) {
    std::vector<std::string> words;
    if (command != nullptr && tidesim::SplitPlainCommand(command, &words) &&
        tidesim_power_command(words[0].c_str(), getenv("PATH"))) {
        // No shell is started: the simulated machine answers at once, as far
        // as the program can tell, and the state directory remembers it.
        tidesim::PowerAnswer answer = tidesim::AnswerPowerCommand(words, words[0]);
        if (answer.action != tidesim::PowerAction::None) {
            std::string line;
            for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
            tidesim_record_power(tidesim::PowerActionName(answer.action), line.c_str());
        }
        if (!answer.message.empty()) fputs(answer.message.c_str(), stderr);
        return W_EXITCODE(answer.status, 0);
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
