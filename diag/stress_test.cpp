#include "stress_test.h"

#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "board.h"
#include "console.h"
#include "connector_question.h"
#include "failure_summary.h"
#include "port_stress_thread.h"
#include "prompts.h"
#include "screens.h"

namespace {

constexpr useconds_t kCardThreadStaggerUs = 20 * 1000;
constexpr useconds_t kBeforePortThreadsUs = 50 * 1000;
constexpr useconds_t kPortThreadStaggerUs = 10 * 1000;

constexpr int kAnswerBytes = 3;
constexpr const char* kNotStartedMessage = "Stress test thread could not be started.";

// A card or port whose thread could not be created goes untested: say so on
// the screen and in the failure log (port 0 stands for the whole card), so
// that the summary never shows it as passed. Other threads may be running.
void ReportNotStarted(const Controller* controller, int port) {
    if (port == 0)
        printf("\nERROR: Unable to start the stress test of card %d\n", controller->index + 1);
    else
        printf("\nERROR: Unable to start the stress test of port %d\n", port);
    pthread_mutex_lock(&StressLock);
    LogFailure(-1, controller->index + 1, port, kTestStress, "%s", kNotStartedMessage);
    pthread_mutex_unlock(&StressLock);
}

}  // namespace

int StressTest() {
    char answer[kAnswerBytes];

    ResetTerminal();
    PrintTitleBox("STRESS TEST");
    printf("\n\n");
    printf("This test uses a default configuration to simultaneously stream data\n");
    printf("to all ports of the Tidewarden device(s) until you stop the test.\n");
    printf("\n");
    printf("NOTE: You must use additional loopback plugs in order to run this test.\n");
    printf("\n");
    printf("Press 'S' to stop the stress test at any time.\n");
    printf("\n");
    printf("Enter 'B' to go back, or press <ENTER> to start test: ");
    if (strcasecmp(ReadLineBuf(answer, kAnswerBytes), "B") == 0) return 100;

    const int cards = CardCount < kMaxControllers ? CardCount : kMaxControllers;
    // Every question is asked before any thread starts.
    for (int i = 0; i < cards; ++i) SelectConnectorType(&InstalledCards[i]);

    printf("\nStarting stress test.  Press 'S' to stop.\n");
    fflush(stdout);
    // Raw, non-blocking key reads from before the first thread exists: no
    // stop check may ever meet a terminal that still waits for a whole line.
    SetRawKeyboard();

    StressThreadArg args[kMaxControllers];
    pthread_t threads[kMaxControllers];
    bool started[kMaxControllers] = {};
    for (int i = 0; i < cards; ++i) {
        args[i] = StressThreadArg{DeviceFd, i, 0, &InstalledCardTypes[i], &InstalledCards[i]};
        if (pthread_create(&threads[i], nullptr, CardStressThread, &args[i]) == 0)
            started[i] = true;
        else
            ReportNotStarted(&InstalledCards[i], 0);
        usleep(kCardThreadStaggerUs);
    }
    for (int i = 0; i < cards; ++i) {
        if (started[i]) pthread_join(threads[i], nullptr);
    }

    RestoreKeyboard();
    printf("\n\n");
    ShowFailureSummary();
    PromptContinue();
    return 100;
}

void* CardStressThread(void* arg) {
    const StressThreadArg* card = static_cast<const StressThreadArg*>(arg);
    printf("Stress Test Started For: %s\n", card->cardType->name);
    StartPortStressThreads(card->fd, card->controller, card->cardType);
    return nullptr;
}

int StartPortStressThreads(int /*fd*/, Controller* controller, CardType* cardType) {
    usleep(kBeforePortThreadsUs);

    const int ports = cardType->ports < kMaxPorts ? cardType->ports : kMaxPorts;
    StressThreadArg args[kMaxPorts];
    pthread_t threads[kMaxPorts];
    bool started[kMaxPorts] = {};
    for (int i = 0; i < ports; ++i) args[i] = StressThreadArg{DeviceFd, controller->index, i, cardType, controller};
    for (int i = 0; i < ports; ++i) {
        if (pthread_create(&threads[i], nullptr, PortStressThread, &args[i]) == 0)
            started[i] = true;
        else
            ReportNotStarted(controller, i + 1);
        usleep(kPortThreadStaggerUs);
    }
    for (int i = 0; i < ports; ++i) {
        if (started[i]) pthread_join(threads[i], nullptr);
    }
    return 0;
}
