#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "helper_threads.h"
#include "modem_signals.h"
#include "sleep_ms.h"

namespace {

const char* const kLevelNames[2] = {"inactive", "active"};

enum class Input { Dsr, Cts, Cd, Ri };

int ReadInput(int fd, Controller* controller, int port, Input input) {
    switch (input) {
        case Input::Dsr:
            return GetDsrState(fd, port, controller);
        case Input::Cts:
            return GetCtsState(fd, port, controller);
        case Input::Cd:
            return GetCdState(fd, port, controller);
        case Input::Ri:
            return GetRiState(fd, port, controller);
    }
    return -1;
}

// One input checked after driving an output: its failure line format.
struct InputCheck {
    Input input;
    const char* format;
};

constexpr InputCheck kDtrDsr{Input::Dsr, "%2d:%2d FAIL: DTR=%s GetDsrState()==%s"};
constexpr InputCheck kDtrCts{Input::Cts, "%2d:%2d FAIL: DTR=%s GetCtsState()=%s"};
constexpr InputCheck kDtrCd{Input::Cd, "%2d:%2d FAIL: DTR=%s GetCdState()=%s"};
constexpr InputCheck kRtsCts{Input::Cts, "%2d:%2d FAIL: RTS=%s GetCtsState()=%s"};
constexpr InputCheck kRtsRi{Input::Ri, "%2d:%2d FAIL: RTS=%s GetRiState()=%s"};

// The inputs that follow DTR (D) or RTS (R) through the connector's plug, in
// the order they are read.
struct InputList {
    int count;
    InputCheck checks[2];
};

InputList DtrInputs(int connector) {
    if (connector == kConnectorRj11) return {2, {kDtrCts, kDtrCd}};
    return {2, {kDtrDsr, kDtrCd}};
}

InputList RtsInputs(int connector) {
    if (connector == kConnectorRj11) return {0, {}};
    if (connector == kConnectorDb9 || connector == kConnectorDb25) return {2, {kRtsCts, kRtsRi}};
    return {1, {kRtsCts}};
}

// One key from standard input, without waiting: true with the key in `byte`.
// In raw key mode a read returns at once anyway; standard input that is no
// terminal (a pipe) would make it wait for the next byte, and with it the test
// menu, which ends this thread only in its pauses.
bool ReadKey(unsigned char* byte) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && read(STDIN_FILENO, byte, 1) == 1;
}

}  // namespace

int CheckModemToggle(int fd, Controller* controller, int port, int key, int level, int connector) {
    int result = 0;
    InputList inputs{0, {}};
    if (key == 'D' || key == 'd') {
        DriveDtr(fd, port, level, controller);
        SleepMs(3);
        inputs = DtrInputs(connector);
    } else if (key == 'R' || key == 'r') {
        DriveRts(fd, port, level, controller);
        SleepMs(3);
        inputs = RtsInputs(connector);
    }
    const int expected = level != 0 ? 1 : 0;
    for (int i = 0; i < inputs.count; ++i) {
        const InputCheck& check = inputs.checks[i];
        if (ReadInput(fd, controller, port, check.input) != level) {
            result = 1;
            LogFailure(check.format, controller->index, port, kLevelNames[expected], kLevelNames[1 - expected]);
        }
    }
    if (DebugMode) {
        bool wasShown;
        {
            StatsLockGuard lock;
            wasShown = MessageShown.exchange(0) != 0;
        }
        if (wasShown) CancellablePause(5000);
    }
    return result;
}

void* KeyMonitorThread(void*) {
    int previous;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    CancellablePause(3000);
    // The levels the next D and R drive; this thread's own.
    int DtrLevel = 0;
    int RtsLevel = 0;
    for (;;) {
        if (DebugMode) CancellablePause(5000);
        CancellablePause(50);

        unsigned char byte;
        if (!ReadKey(&byte)) continue;
        const int key = toupper(byte);
        if (key == 'S') {
            {
                StatsLockGuard lock;
                StopRequested = 1;
            }
            if (DebugMode) printf("\n Exiting DTR/RTS toggle polling thread.\n");
            return nullptr;
        }
        if (InterfaceMode != IntfMode::RS232 || AsicLoopbackTest != 0 || (key != 'D' && key != 'R')) continue;

        int level;
        if (key == 'D') {
            DtrLevel = 1 - DtrLevel;
            level = DtrLevel;
        } else {
            RtsLevel = 1 - RtsLevel;
            level = RtsLevel;
        }
        const int cards = CardCount < kMaxCards ? CardCount : kMaxCards;
        for (int i = 0; i < cards; ++i) {
            CardStats& card = CardStatsTable[i];
            const CardType* type = card.currentCardType;
            if (type == nullptr || card.currentController == nullptr) continue;
            const int ports = type->ports < kMaxPorts ? type->ports : kMaxPorts;
            for (int j = 0; j < ports; ++j) {
                if (DebugMode) {
                    fprintf(stderr, key == 'D' ? " Toggling DTR [%d] for Port = %d & Card = %d\n"
                                               : " Toggling RTS [%d] for Port = %d & Card = %d\n",
                            level, j, i);
                }
                if (CheckModemToggle(DeviceFd, card.currentController, j, key, level, type->connector) != 0) {
                    if (DebugMode) fprintf(stderr, " Modem toggle readback failure on port %d\n", j);
                    StatsLockGuard lock;
                    card.portStats[j].errors += 1;
                }
            }
        }
    }
}
