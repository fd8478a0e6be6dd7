#include "launch_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tidesim {

void TraceLaunch(const char* traceFile, const char* clock, const HostGuards& guards) {
    // The clock's value is "<host monotonic ns>,<real-time ns at that moment>,...":
    // the launch starts at its origin.
    int64_t monoNs = 0, realNs = 0;
    if (sscanf(clock, "%" SCNd64 ",%" SCNd64, &monoNs, &realNs) != 2) realNs = 0;
    char line[320];
    int length = snprintf(line, sizeof line,
                          "t=%" PRId64 " tid=%ld req=launch ctl=-1 port=-1 cmd=-1 value=0 value2=0 res=0 "
                          "errno=0 code=0x00000000 size=0 namespace=%s filter=%s preload=on path=on\n",
                          realNs / 1000, static_cast<long>(getpid()),
                          NamespaceGuardName(guards.privateNamespace),
                          guards.syscallFilter ? "on" : "unavailable");
    int fd = open(traceFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return;
    // One write: lines of other processes appending to the same file stay whole.
    if (write(fd, line, static_cast<size_t>(length)) != length) {
    }
    close(fd);
}

}  // namespace tidesim
