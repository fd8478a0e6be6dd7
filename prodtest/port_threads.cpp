/*
 * Runs the per-port stage of a card in threads. RunPortIoTasks starts one portIoTask per port,
 * group by group, and joins each group before starting the next. Each portIoTask first runs an
 * internal loopback pass and then one external pass per interface mode the card type supports, all
 * through portLoopbackDataTest. The RS232 pass adds the modem control test. A thread counts itself
 * in ActiveCount, and it marks the card failed and, in debug mode, raises AbortFlag under
 * TestLock; MarkCard takes the same lock.
 */
#include "port_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "failure_log.h"
#include "interface_modes.h"
#include "modem_control_test.h"
#include "port_loopback.h"
#include "port_settings.h"
#include "prod_state.h"

namespace {

constexpr const char* kTestName = "PORT I/O";
constexpr const char* kInternalModeName = "INTRN";
constexpr int kThreadStartPauseUs = 100 * 1000;
constexpr int kAfterInternalPassUs = 10 * 1000;
constexpr int kModeSettlePauseUs = 100 * 1000;
constexpr int kBeforePassPauseUs = 10 * 1000;
constexpr int kAfterPassPauseUs = 100 * 1000;

bool AbortRequested() { return DebugMode != 0 && AbortFlag.load() != 0; }

// Ends the port thread early; its active count stays behind for the test
// cycle to clear.
[[noreturn]] void EndThread() { pthread_exit(nullptr); }

// Marks the card failed with `reason` unless it already carries one.
void MarkCard(const char* reason, const CardType* type, const Controller* controller) {
    pthread_mutex_lock(&TestLock);
    MarkCardFailed(CardResultOf(controller), reason, type, controller);
    pthread_mutex_unlock(&TestLock);
}

// The internal loopback pass: the full list at 921600 baud inside the ASIC,
// then back to 115200 baud with the loop off whatever the result.
bool InternalPassFails(int fd, Controller* controller, int port) {
    // The return values of these set-up calls are not checked; a bad set-up shows up as a failed
    // data test.
    SetIntfMode(fd, port, IntfMode::RS232, controller);
    SetBaudRate(fd, port, kInternalPassBaud, controller);
    SetInternalLoopback(fd, port, 1, controller);
    const int r = portLoopbackDataTest(fd, controller, port, kInternalPassBaud, kFullPatternList,
                                       kInternalModeName);
    // Restored whatever the result, so the external passes start at 115200 baud with the loop off.
    SetBaudRate(fd, port, kExternalPassBaud, controller);
    SetInternalLoopback(fd, port, 0, controller);
    return r != 0;
}

// One pass through the loopback plug in one RS mode; the RS232 pass also runs
// the modem control test. Returns true when the port failed the pass.
bool ExternalPassFails(int fd, Controller* controller, int port, const CardType* type,
                       const InterfaceModeRow& mode) {
    const int card = CardNumberOf(controller);
    // A mode that cannot be set counts as a failed pass, but the remaining modes are still tried.
    if (SetIntfMode(fd, port, mode.code, controller) != 0) {
        LogFailure(-1, card, port + 1, kTestName, "Unable to set %s interface mode.", mode.name);
        return true;
    }
    usleep(kModeSettlePauseUs);
    // The two pauses run back to back before the short list is sent.
    usleep(kBeforePassPauseUs);
    if (portLoopbackDataTest(fd, controller, port, kExternalPassBaud, kShortPatternList, mode.name) !=
        0)
        return true;
    // Modem control runs only after a passing RS232 data pass, and its failure also marks the card
    // with its own reason.
    if (mode.code == IntfMode::RS232 && ModemControlTest(fd, controller, port, type->connector) != 0) {
        MarkCard(kModemControlFailed, type, controller);
        return true;
    }
    return false;
}

}  // namespace

void* portIoTask(void* taskArg) {
    const TaskArg* arg = static_cast<const TaskArg*>(taskArg);
    const int fd = arg->fd;
    const int port = arg->port;
    const CardType* type = arg->cardType;
    Controller* controller = arg->controller;

    // Counted under TestLock so the count changes in step with the card marks other threads make
    // under the same lock.
    pthread_mutex_lock(&TestLock);
    ActiveCount.fetch_add(1);
    pthread_mutex_unlock(&TestLock);

    if (AbortRequested()) EndThread();
    usleep(kThreadStartPauseUs);

    bool failed = InternalPassFails(fd, controller, port);
    usleep(kAfterInternalPassUs);

    for (const InterfaceModeRow& mode : InterfaceModeTable) {
        if (AbortRequested()) EndThread();
        // Only the modes whose bit is set in the card type's modes get a pass.
        if ((type->modes & mode.modeBit) == 0) continue;
        if (ExternalPassFails(fd, controller, port, type, mode)) failed = true;
        usleep(kAfterPassPauseUs);
    }

    pthread_mutex_lock(&TestLock);
    if (failed) {
        MarkCardFailed(CardResultOf(controller), kIoTransferFailed, type, controller);
        // In debug mode the first failing port sets the flag that stops every other port thread at
        // its next check.
        if (DebugMode) AbortFlag.store(1);
    }
    ActiveCount.fetch_sub(1);
    pthread_mutex_unlock(&TestLock);
    return nullptr;
}

int RunPortIoTasks(int fd, Controller* controller, const CardType* cardType) {
    // Clamped like the interrupt test, so ports beyond kMaxPorts never get a thread.
    const int ports = cardType->ports < kMaxPorts ? cardType->ports : kMaxPorts;

    for (int group = 0; group < kPortGroups; ++group) {
        TaskArg args[kPortsPerGroup];
        pthread_t threads[kPortsPerGroup];
        bool started[kPortsPerGroup] = {};

        for (int k = 0; k < kPortsPerGroup; ++k) {
            // Ports are interleaved: group g takes ports g, g + kPortGroups, g + 2·kPortGroups and
            // so on, up to kPortsPerGroup of them.
            const int port = group + k * kPortGroups;
            if (port >= ports) continue;
            // The thread reads its argument through a pointer, so args must outlive it; the join
            // below keeps it alive.
            args[k] = TaskArg{fd, port, cardType, controller};
            if (pthread_create(&threads[k], nullptr, portIoTask, &args[k]) == 0) {
                started[k] = true;
            } else {
                printf(" ERROR: Unable to create port IO thread %d for controller %d\n", port,
                       controller->index + 1);
                // The port goes untested: the card must not pass.
                MarkCard(kIoTransferFailed, cardType, controller);
            }
            // The pause follows each start attempt, failed ones included.
            usleep(kPortThreadStaggerUs);
        }

        // Joining the whole group before the next group starts keeps at most kPortsPerGroup port
        // threads running at once.
        for (int k = 0; k < kPortsPerGroup; ++k) {
            if (started[k]) pthread_join(threads[k], nullptr);
        }
    }
    return 0;
}
