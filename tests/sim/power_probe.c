/* A program that asks for a restart the way the tests name, built twice:
   as an i386 program (it loads the simulator's preload library) and as a
   64-bit one (it loads only the interposers of program starts).
     power_probe system WORD...        system() of the words joined by blanks
     power_probe popen WORD...         popen() of the same
     power_probe execv PATH ARG0 ...   execv(PATH, {ARG0, ...}); also execvp,
                                       execl, execlp, execle (up to 2 more ARGs)
     power_probe fork-execv PATH ARG0 ...   fork, execv in the child, wait
     power_probe spawn PATH ARG0 ...   posix_spawn and wait; also spawnp
     power_probe reboot                reboot(RB_AUTOBOOT)
     power_probe reboot-call           the reboot system call itself, with a
                                       wrong magic number (harmless even
                                       where it is allowed): "errno=N"
     power_probe signal CALL TARGET    one signal through CALL (kill, tkill,
                                       tgkill, sigqueue, tgsigqueue, or
                                       pidfd_open, which sends none) to
                                       TARGET: init (PID 1), all (-1), self,
                                       group (this process group, as -PGID)
                                       or child (a child that waits for
                                       it); signal 0, which delivers
                                       nothing, except SIGTERM to the child:
                                       "errno=N" ("errno=N status=N" for the
                                       child)
   A command that was waited for prints "status=N" (its exit status, or
   128 + signal). A probe whose exec or reboot() returned prints "returned
   errno=N" and ends with 99. */
#define _GNU_SOURCE
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

static void joined(char** words, int n, char* out, size_t size) {
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        if (i > 0) strncat(out, " ", size - strlen(out) - 1);
        strncat(out, words[i], size - strlen(out) - 1);
    }
}

static int returned(void) {
    printf("returned errno=%d\n", errno);
    return 99;
}

/* execl and its kin with the list spelled out: ARG0 and up to two more. */
static int exec_list(const char* how, const char* path, char** a, int n) {
    if (strcmp(how, "execl") == 0) {
        if (n == 1) execl(path, a[0], (char*)NULL);
        if (n == 2) execl(path, a[0], a[1], (char*)NULL);
        if (n == 3) execl(path, a[0], a[1], a[2], (char*)NULL);
    } else if (strcmp(how, "execlp") == 0) {
        if (n == 1) execlp(path, a[0], (char*)NULL);
        if (n == 2) execlp(path, a[0], a[1], (char*)NULL);
        if (n == 3) execlp(path, a[0], a[1], a[2], (char*)NULL);
    } else if (strcmp(how, "execle") == 0) {
        if (n == 1) execle(path, a[0], (char*)NULL, environ);
        if (n == 2) execle(path, a[0], a[1], (char*)NULL, environ);
        if (n == 3) execle(path, a[0], a[1], a[2], (char*)NULL, environ);
    }
    return returned();
}

/* The system call itself, so that the C library adds no check of its own. */
static long send_signal(const char* call, pid_t process, pid_t thread, int sig) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    info.si_signo = sig;
    info.si_code = SI_QUEUE; /* what sigqueue() sends, allowed to other processes */
    info.si_pid = getpid();
    info.si_uid = getuid();
    if (strcmp(call, "kill") == 0) return syscall(SYS_kill, process, sig);
    if (strcmp(call, "tkill") == 0) return syscall(SYS_tkill, thread, sig);
    if (strcmp(call, "tgkill") == 0) return syscall(SYS_tgkill, process, thread, sig);
    if (strcmp(call, "sigqueue") == 0) return syscall(SYS_rt_sigqueueinfo, process, sig, &info);
    if (strcmp(call, "tgsigqueue") == 0) return syscall(SYS_rt_tgsigqueueinfo, process, thread, sig, &info);
    if (strcmp(call, "pidfd_open") == 0) {
        long fd = syscall(SYS_pidfd_open, process, 0);
        if (fd >= 0) close((int)fd);
        return fd < 0 ? -1 : 0;
    }
    errno = ENOSYS;
    return -1;
}

static int signal_probe(const char* call, const char* target) {
    pid_t process = 0, thread = 0, child = 0;
    if (strcmp(target, "init") == 0) {
        process = thread = 1;
    } else if (strcmp(target, "all") == 0) {
        process = thread = -1;
    } else if (strcmp(target, "self") == 0) {
        process = getpid();
        thread = (pid_t)syscall(SYS_gettid);
    } else if (strcmp(target, "group") == 0) {
        process = thread = -getpgrp();
    } else if (strcmp(target, "child") == 0) {
        child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        process = thread = child;
    } else {
        return 2;
    }
    errno = 0;
    int sig = child > 0 ? SIGTERM : 0;
    long rc = send_signal(call, process, thread, sig);
    printf("errno=%d", rc == 0 ? 0 : errno);
    if (child > 0) {
        if (rc != 0 || sig == 0 || strcmp(call, "pidfd_open") == 0) kill(child, SIGKILL);
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        printf(" status=%d", status_of(wstatus));
    }
    printf("\n");
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2) return 2;
    const char* how = argv[1];
    char line[4096];
    if (strcmp(how, "system") == 0 || strcmp(how, "popen") == 0) {
        joined(argv + 2, argc - 2, line, sizeof line);
        int wstatus;
        if (how[0] == 's') {
            wstatus = system(line);
        } else {
            FILE* f = popen(line, "r");
            if (f == NULL) return returned();
            while (fgets(line, sizeof line, f) != NULL) fputs(line, stdout);
            wstatus = pclose(f);
        }
        printf("status=%d\n", status_of(wstatus));
        return 0;
    }
    if (strcmp(how, "reboot") == 0) {
        reboot(RB_AUTOBOOT);
        return returned();
    }
    if (strcmp(how, "reboot-call") == 0) {
        errno = 0;
        syscall(SYS_reboot, 0x12345678, 0x12345678, RB_AUTOBOOT, NULL);
        printf("errno=%d\n", errno);
        return 0;
    }
    if (strcmp(how, "signal") == 0 && argc == 4) return signal_probe(argv[2], argv[3]);
    if (argc < 4) return 2;
    const char* path = argv[2];
    char** args = argv + 3;
    if (strcmp(how, "execv") == 0) {
        execv(path, args);
        return returned();
    }
    if (strcmp(how, "execvp") == 0) {
        execvp(path, args);
        return returned();
    }
    if (strncmp(how, "execl", 5) == 0) return exec_list(how, path, args, argc - 3);
    if (strcmp(how, "fork-execv") == 0) {
        pid_t child = fork();
        if (child == 0) {
            execv(path, args);
            _exit(99);
        }
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        printf("status=%d\n", status_of(wstatus));
        return 0;
    }
    if (strcmp(how, "spawn") == 0 || strcmp(how, "spawnp") == 0) {
        pid_t child;
        int rc = how[5] == 'p' ? posix_spawnp(&child, path, NULL, NULL, args, environ)
                               : posix_spawn(&child, path, NULL, NULL, args, environ);
        if (rc != 0) {
            printf("spawn failed %d\n", rc);
            return 99;
        }
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        printf("status=%d\n", status_of(wstatus));
        return 0;
    }
    return 2;
}
