// A small program that stands in for tidediag's menus around the stress
// test, for the tests that drive it with keys on a pseudo-terminal under the
// simulator: it sets up the program state from the rack as start-up does and
// runs StressTest, clearing the stop flag before each run as the menu loop
// does.
//
//   diag_stress_driver [RUNS [prelog]]
//
// "prelog" logs one record before the first run, as an earlier test would.
// After the runs it reads one more line and shows it, so that a test can see
// which keys the stress test left unread; then it lists when each card and
// port thread was created (on the simulator's clock) and tells how many
// threads were created while standard input was still in line mode (it wraps
// pthread_create to look at the terminal and the clock at each creation).
#include <pthread.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board.h"
#include "console.h"
#include "diag_state.h"
#include "prompts.h"
#include "port_stress_thread.h"
#include "stress_test.h"

namespace {

std::atomic<int> Creations{0};
std::atomic<int> LineModeCreations{0};

// When each stress thread was created, on the simulator's clock.
struct Creation {
    bool card;
    int controller;  // card thread: the card's position; port thread: the controller's index
    int port;
    long long timeUs;
};
constexpr int kMaxCreations = 4 + 4 * 32;
Creation CreationTimes[kMaxCreations];

long long NowUs() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

void RestoreTerminal() {
    if (RawKeyboardActive) RestoreKeyboard();
}

}  // namespace

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                     void* arg) {
    struct termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0) ++LineModeCreations;
    const int n = Creations++;
    if (n < kMaxCreations && (start == CardStressThread || start == PortStressThread)) {
        const StressThreadArg* record = static_cast<const StressThreadArg*>(arg);
        CreationTimes[n] = {start == CardStressThread, record->cardIndex, record->port, NowUs()};
    }
    return __real_pthread_create(thread, attr, start, arg);
}

int main(int argc, char** argv) {
    const int runs = argc > 1 ? atoi(argv[1]) : 1;
    const bool prelog = argc > 2 && strcmp(argv[2], "prelog") == 0;

    ClearProgramState();
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    if (DeviceFd < 0) {
        printf("[no device]\n");
        return 2;
    }
    CardCount = pciFind(DeviceFd, InstalledCards);
    if (CardCount < 1 || CardCount > kMaxCards) {
        printf("[cards found: %d]\n", CardCount);
        return 3;
    }
    for (int i = 0; i < CardCount; ++i) {
        const CardType* row = CardTypeFor(InstalledCards[i].devID);
        if (row == nullptr) {
            printf("[unknown card 0x%02x]\n", InstalledCards[i].devID);
            return 4;
        }
        InstalledCardTypes[i] = *row;
    }
    atexit(RestoreTerminal);
    if (prelog) LogFailure(-1, 1, 1, "PORT I/O", "Earlier failure");

    for (int run = 0; run < runs; ++run) {
        StopRequested = 0;
        printf("[stress test returned %d]\n", StressTest());
    }
    char line[64];
    printf("[next line: '%s']\n", ReadLineBuf(line, sizeof line));
    for (int i = 0; i < Creations.load() && i < kMaxCreations; ++i) {
        const Creation& c = CreationTimes[i];
        if (c.card)
            printf("[created card %d at %lld]\n", c.controller, c.timeUs);
        else
            printf("[created port %d.%d at %lld]\n", c.controller, c.port, c.timeUs);
    }
    printf("[threads created in line mode: %d of %d]\n", LineModeCreations.load(), Creations.load());
    CloseNuvrelDevice(DeviceFd);
    return 0;
}
