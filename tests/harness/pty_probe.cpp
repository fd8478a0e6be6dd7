// The harness tests' stand-in program: each mode shows one thing the harness
// must see or do.
//
//   pty_probe echo        prints "READY", then "GOT[line]" per line, "EOF" at the end
//   pty_probe exit N      prints "BYE" and exits with status N
//   pty_probe where NAME  prints the working directory and variable NAME
//   pty_probe raw         leaves the terminal raw and exits 0
//   pty_probe wait        prints "WAITING" and waits for a signal
//   pty_probe flood N     prints N bytes of 'x', then "END"
//   pty_probe lines       prints "a\nb\n" and exits
//   pty_probe size        prints the terminal's rows and columns
//   pty_probe fds         prints "FDS" and each open descriptor above 2
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "echo") == 0) {
        printf("READY\n");
        fflush(stdout);
        char line[8192];
        while (fgets(line, sizeof line, stdin)) {
            line[strcspn(line, "\n")] = '\0';
            printf("GOT[%s]\n", line);
            fflush(stdout);
        }
        printf("EOF\n");
        return 0;
    }
    if (strcmp(mode, "exit") == 0 && argc > 2) {
        printf("BYE\n");
        return atoi(argv[2]);
    }
    if (strcmp(mode, "where") == 0 && argc > 2) {
        char cwd[4096];
        const char* value = getenv(argv[2]);
        printf("CWD=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        printf("ENV=%s\n", value ? value : "(unset)");
        return 0;
    }
    if (strcmp(mode, "raw") == 0) {
        struct termios t;
        tcgetattr(0, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(0, TCSANOW, &t);
        printf("RAW\n");
        return 0;
    }
    if (strcmp(mode, "wait") == 0) {
        printf("WAITING\n");
        fflush(stdout);
        for (;;) pause();
    }
    if (strcmp(mode, "flood") == 0 && argc > 2) {
        long n = atol(argv[2]);
        for (long i = 0; i < n; ++i) putchar('x');
        printf("END\n");
        return 0;
    }
    if (strcmp(mode, "lines") == 0) {
        printf("a\nb\n");
        return 0;
    }
    if (strcmp(mode, "size") == 0) {
        struct winsize ws {};
        ioctl(1, TIOCGWINSZ, &ws);
        printf("ROWS=%d COLS=%d\n", ws.ws_row, ws.ws_col);
        return 0;
    }
    if (strcmp(mode, "fds") == 0) {
        printf("FDS");
        for (int fd = 3; fd < 1024; ++fd) {
            if (fcntl(fd, F_GETFD) >= 0) printf(" %d", fd);
        }
        printf("\n");
        return 0;
    }
    fprintf(stderr, "pty_probe: unknown mode\n");
    return 2;
}
