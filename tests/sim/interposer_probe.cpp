// A small program that the launcher and clock tests run under tidesim. Each
// argument is one step, done in order, each printing one line:
//   env        the simulator's environment variables and LD_PRELOAD
//   open       opens /dev/kx9mod: "open fd=<fd> errno=<e>"
//   find       enumerates through the device (extended form): "find res=<r> count=<n>"
//   map        maps the 16 KB register windows: "map ok" or "map errno=<e>"
//   close      closes the device: "close res=<r> errno=<e>"
//   time       the virtual time of day: "time us=<microseconds>"
//   chdir=DIR  changes directory
//   exit=N     ends with status N
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver_records.h"

namespace {

int gDevice = -1;

void PrintVariable(const char* name) {
    const char* value = getenv(name);
    printf("%s=%s\n", name, value != nullptr ? value : "(unset)");
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        if (strcmp(step, "env") == 0) {
            for (const char* name : {"TIDESIM_RACK", "TIDESIM_STATE", "TIDESIM_SPEED",
                                     "TIDESIM_TRACE", "TIDESIM_TRACE_RAW", "LD_PRELOAD"})
                PrintVariable(name);
        } else if (strcmp(step, "open") == 0) {
            errno = 0;
            gDevice = open("/dev/kx9mod", O_RDWR);
            printf("open fd=%d errno=%d\n", gDevice, gDevice < 0 ? errno : 0);
        } else if (strcmp(step, "find") == 0) {
            static PciFindResultT<16, true> result;
            memset(&result, 0, sizeof result);
            int res = ioctl(gDevice, RequestCode(ReqPciFind, sizeof result), &result);
            printf("find res=%d count=%d\n", res, result.count);
        } else if (strcmp(step, "map") == 0) {
            errno = 0;
            void* windows = mmap(nullptr, 16 * 1024, PROT_READ | PROT_WRITE, MAP_SHARED, gDevice, 0);
            if (windows == MAP_FAILED) printf("map errno=%d\n", errno);
            else printf("map ok\n");
        } else if (strcmp(step, "close") == 0) {
            errno = 0;
            int res = close(gDevice);
            printf("close res=%d errno=%d\n", res, res < 0 ? errno : 0);
        } else if (strcmp(step, "time") == 0) {
            struct timeval tv;
            gettimeofday(&tv, nullptr);
            printf("time us=%lld\n", static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec);
        } else if (strncmp(step, "chdir=", 6) == 0) {
            if (chdir(step + 6) != 0) perror("chdir");
        } else if (strncmp(step, "exit=", 5) == 0) {
            return atoi(step + 5);
        } else {
            fprintf(stderr, "probe: unknown step %s\n", step);
            return 99;
        }
    }
    return 0;
}
