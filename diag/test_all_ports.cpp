/*
 * Walks the operator through moving the loopback plug from port to port and runs the port I/O test
 * on each. A go-back check comes before the start and before every port.
 */
#include "test_all_ports.h"

#include <cstdio>
#include <cstring>

#include "port_io_test.h"
#include "prompts.h"
#include "screens.h"

namespace {

// Answers are read into 3 bytes: two characters and the NUL.
constexpr int kAnswerBytes = 3;

// True for an answer that is exactly "b" or "B".
bool GoesBack(const char* answer) { return strcmp(answer, "b") == 0 || strcmp(answer, "B") == 0; }

}  // namespace

int TestAllPorts(Controller* controller, const CardType* cardType) {
    char answer[kAnswerBytes];

    ResetTerminal();
    PrintTitleBox("TEST ALL PORTS");
    printf("\n\n");
    printf("Using the provided loopback plug, walk through each of your ports\n");
    printf("as instructed. Ports are numbered from 1 through N, where N is the\n");
    printf("number of ports on your Tidewarden device. Quad and Octa\n");
    printf("products have a 'P' in front of the port number. (e.g. P1, P2, ...)\n\n");

    printf("Press 'B' to go back now otherwise press <ENTER> to start: ");
    if (GoesBack(ReadLineBuf(answer, kAnswerBytes))) return 102;

    // Ports are counted from 0 for the test but shown from 1. PortIoTest's result is not checked
    // here, so the walk always moves on to the next port.
    for (int port = 0; port < cardType->ports; ++port) {
        printf("\n\n>>> Attach the loopback plug to port %d, and then press <enter>: ", port + 1);
        if (GoesBack(ReadLineBuf(answer, kAnswerBytes))) return 102;
        PortIoTest(DeviceFd, port, cardType, controller);
    }

    printf("\nDONE testing all ports of this device!\n");
    printf("\n");
    PromptViewResults();
    return 100;
}
