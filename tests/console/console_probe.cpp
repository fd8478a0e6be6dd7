// A small program that drives the console helpers on whatever terminal it is
// started on; the pseudo-terminal tests run it and watch what it prints.
//
//   console_probe raw       raw key mode with OnSignal and an exit handler that
//                           restores the terminal, as tidebench and tidediag do
//   console_probe readline  prints every line ReadLine returns (tidebench build)
//   console_probe number M  ReadNumber(M) in a loop (tidebench build)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"

namespace {

void ExitHandler() {
    if (RawKeyboardActive) RestoreKeyboard();
    printf("EXIT HANDLER\n");
}

int RawMode() {
    atexit(ExitHandler);
    signal(SIGINT, OnSignal);
    SetRawKeyboard();

    char c = 0;
    ssize_t r = read(0, &c, 1);
    printf("EMPTY READ %d\n", static_cast<int>(r));
    printf("WAITING FOR KEY\n");
    fflush(stdout);
    while ((r = read(0, &c, 1)) == 0) usleep(5000);
    printf("KEY %02x\n", static_cast<unsigned char>(c));
    printf("WAITING FOR INTERRUPT\n");
    fflush(stdout);
    for (;;) pause();
}

#if defined(TIDE_CONSOLE_READ_LINE)
void MarkExit() { printf("EXIT HANDLER\n"); }

int LineMode() {
    atexit(MarkExit);
    printf("READY\n");
    for (;;) {
        char* line = ReadLine();
        printf("LINE %d [%s]\n", static_cast<int>(strlen(line)), line);
    }
}
#endif

#if defined(TIDE_CONSOLE_READ_NUMBER)
int NumberMode(int max) {
    for (;;) {
        printf("Enter: ");
        int n = ReadNumber(max);
        printf("NUMBER %d\n", n);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "raw") == 0) return RawMode();
#if defined(TIDE_CONSOLE_READ_LINE)
    if (argc >= 2 && strcmp(argv[1], "readline") == 0) return LineMode();
#endif
#if defined(TIDE_CONSOLE_READ_NUMBER)
    if (argc >= 3 && strcmp(argv[1], "number") == 0) return NumberMode(atoi(argv[2]));
#endif
    fprintf(stderr, "usage: console_probe raw|readline|number MAX\n");
    return 2;
}
