/* The interposers of program starts and of reboot(): a process of the launch
   that starts a restart or power-off command (power_target.h), or a script
   whose "#!" line names one (power_script.h), by any of the exec functions
   or posix_spawn, starts the simulator's answering command tidesim-power
   instead, which records the request and answers as the command would.
   reboot() itself becomes that command. The host's command never runs.
   Plain C: the i386 preload library, the 64-bit one and the launcher (for
   its own start of the program) share it.
   Nothing here allocates or takes a lock, so a child of vfork may call it. */
#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/reboot.h>
#include <unistd.h>

#include "build_paths.h"
#include "power_script.h"
#include "power_target.h"

#define TIDESIM_EXPORT __attribute__((visibility("default")))

extern char** environ;

typedef int (*ExecveFn)(const char*, char* const[], char* const[]);
typedef int (*ExecvpeFn)(const char*, char* const[], char* const[]);
typedef int (*ExecveatFn)(int, const char*, char* const[], char* const[], int);
typedef int (*FexecveFn)(int, char* const[], char* const[]);
typedef int (*SpawnFn)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                       const posix_spawnattr_t*, char* const[], char* const[]);

/* The C library's definition of `name`, looked up once. */
static void* real_function(void** cache, const char* name) {
    void* f = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (f == NULL) {
        f = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, f, __ATOMIC_RELEASE);
    }
    return f;
}

#define REAL(type, name)                               \
    ({                                                 \
        static void* cache_;                           \
        (type) real_function(&cache_, #name);          \
    })

static int no_real(void) {
    errno = ENOSYS;
    return -1;
}

/* argv[0], or "" (the C library declares argv non-null; a caller may still
   pass null). */
static const char* first_arg(char* const argv[]) {
    char* const* volatile copy = argv;
    return copy != NULL && copy[0] != NULL ? copy[0] : "";
}

static int count_args(char* const argv[]) {
    int n = 0;
    if (argv != NULL)
        while (argv[n] != NULL) ++n;
    return n;
}

/* The answering command's arguments: "--as PATH -- ARGV...", where PATH is
   what the caller named. An empty argv gets the name of PATH. `out` has room
   for count_args(argv) + 6 entries. */
static char* const* answer_args(char** out, const char* as, char* const argv[]) {
    int argc = count_args(argv);
    out[0] = (char*)TIDESIM_POWER_COMMAND;
    out[1] = (char*)"--as";
    out[2] = (char*)as;
    out[3] = (char*)"--";
    for (int i = 0; i < argc; ++i) out[4 + i] = argv[i];
    if (argc == 0) out[4 + argc++] = (char*)tidesim_base_name(as);
    out[4 + argc] = NULL;
    return out;
}

static int exec_answer(const char* as, char* const argv[], char* const envp[]) {
    char* args[count_args(argv) + 6];
    ExecveFn real = REAL(ExecveFn, execve);
    return real ? real(TIDESIM_POWER_COMMAND, answer_args(args, as, argv), envp) : no_real();
}

static int spawn_answer(pid_t* pid, const char* as, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    char* args[count_args(argv) + 6];
    SpawnFn real = REAL(SpawnFn, posix_spawn);
    if (real == NULL) return ENOSYS;
    return real(pid, TIDESIM_POWER_COMMAND, actions, attr, answer_args(args, as, argv), envp);
}

/* A script whose interpreter is a restart command: the answer gets the
   argument list the kernel would hand that command. */
static int exec_script_answer(const struct tidesim_script_chain* chain, const char* script,
                              char* const argv[], char* const envp[]) {
    char* args[tidesim_script_argc(chain, argv) + 1];
    tidesim_script_argv(chain, script, argv, args);
    return exec_answer(chain->level[chain->levels - 1].interpreter, args, envp);
}

static int spawn_script_answer(pid_t* pid, const struct tidesim_script_chain* chain, const char* script,
                               const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                               char* const argv[], char* const envp[]) {
    char* args[tidesim_script_argc(chain, argv) + 1];
    tidesim_script_argv(chain, script, argv, args);
    return spawn_answer(pid, chain->level[chain->levels - 1].interpreter, actions, attr, args, envp);
}

/* "/dev/fd/N", the name the kernel gives a script started from an open file. */
static const char* fd_name(int fd, char* buf) {
    char digits[12];
    int n = 0;
    for (unsigned v = (unsigned)fd; n == 0 || v != 0; v /= 10) digits[n++] = (char)('0' + v % 10);
    memcpy(buf, "/dev/fd/", 8);
    int at = 8;
    while (n > 0) buf[at++] = digits[--n];
    buf[at] = '\0';
    return buf;
}

static int exec_path(const char* path, char* const argv[], char* const envp[]) {
    if (tidesim_power_path(path)) return exec_answer(path, argv, envp);
    struct tidesim_script_chain chain;
    if (tidesim_power_script(path, &chain)) return exec_script_answer(&chain, path, argv, envp);
    ExecveFn real = REAL(ExecveFn, execve);
    return real ? real(path, argv, envp) : no_real();
}

/* Where a search for `file` ends: `file` itself when it holds a '/', else
   the path found on PATH (in `buf`), else NULL. */
static const char* searched(const char* file, char* buf, size_t size) {
    if (file == NULL || file[0] == '\0') return NULL;
    if (strchr(file, '/') != NULL) return file;
    return tidesim_find_command(file, getenv("PATH"), buf, size) ? buf : NULL;
}

static int exec_search(const char* file, char* const argv[], char* const envp[]) {
    if (tidesim_power_command(file, getenv("PATH"))) return exec_answer(file, argv, envp);
    char found[PATH_MAX];
    const char* script = searched(file, found, sizeof found);
    struct tidesim_script_chain chain;
    if (script != NULL && tidesim_power_script(script, &chain))
        return exec_script_answer(&chain, script, argv, envp);
    ExecvpeFn real = REAL(ExecvpeFn, execvpe);
    return real ? real(file, argv, envp) : no_real();
}

/* execl and its kin: the list from `arg` to the terminating null (and for
   execle the environment after it) becomes argv for `run`. */
static int run_list(const char* target, const char* arg, va_list ap, int withEnvironment,
                    int (*run)(const char*, char* const[], char* const[])) {
    va_list counting;
    va_copy(counting, ap);
    int n = 1;  /* the null */
    if (arg != NULL) {
        ++n;
        while (va_arg(counting, char*) != NULL) ++n;
    }
    va_end(counting);
    char* argv[n];
    argv[0] = (char*)arg;
    for (int i = 1; i < n; ++i) argv[i] = va_arg(ap, char*);
    char* const* envp = withEnvironment ? va_arg(ap, char* const*) : environ;
    return run(target, argv, envp);
}

TIDESIM_EXPORT int execve(const char* path, char* const argv[], char* const envp[]) {
    return exec_path(path, argv, envp);
}

TIDESIM_EXPORT int execv(const char* path, char* const argv[]) {
    return exec_path(path, argv, environ);
}

TIDESIM_EXPORT int execvp(const char* file, char* const argv[]) {
    return exec_search(file, argv, environ);
}

TIDESIM_EXPORT int execvpe(const char* file, char* const argv[], char* const envp[]) {
    return exec_search(file, argv, envp);
}

TIDESIM_EXPORT int execl(const char* path, const char* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int rc = run_list(path, arg, ap, 0, exec_path);
    va_end(ap);
    return rc;
}

TIDESIM_EXPORT int execlp(const char* file, const char* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int rc = run_list(file, arg, ap, 0, exec_search);
    va_end(ap);
    return rc;
}

TIDESIM_EXPORT int execle(const char* path, const char* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int rc = run_list(path, arg, ap, 1, exec_path);
    va_end(ap);
    return rc;
}

TIDESIM_EXPORT int fexecve(int fd, char* const argv[], char* const envp[]) {
    if (tidesim_power_at(fd, "", AT_EMPTY_PATH)) {
        return exec_answer(first_arg(argv), argv, envp);
    }
    struct tidesim_script_chain chain;
    char name[24];
    if (tidesim_power_script_at(fd, "", AT_EMPTY_PATH, &chain))
        return exec_script_answer(&chain, fd_name(fd, name), argv, envp);
    FexecveFn real = REAL(FexecveFn, fexecve);
    return real ? real(fd, argv, envp) : no_real();
}

TIDESIM_EXPORT int execveat(int dirfd, const char* path, char* const argv[], char* const envp[],
                            int flags) {
    if (tidesim_power_at(dirfd, path, flags)) {
        return exec_answer(path[0] != '\0' ? path : first_arg(argv), argv, envp);
    }
    struct tidesim_script_chain chain;
    char name[24];
    if (tidesim_power_script_at(dirfd, path, flags, &chain))
        return exec_script_answer(&chain, path[0] != '\0' ? path : fd_name(dirfd, name), argv, envp);
    ExecveatFn real = REAL(ExecveatFn, execveat);
    return real ? real(dirfd, path, argv, envp, flags) : no_real();
}

TIDESIM_EXPORT int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                               const posix_spawnattr_t* attr, char* const argv[],
                               char* const envp[]) {
    if (tidesim_power_path(path)) return spawn_answer(pid, path, actions, attr, argv, envp);
    struct tidesim_script_chain chain;
    if (tidesim_power_script(path, &chain))
        return spawn_script_answer(pid, &chain, path, actions, attr, argv, envp);
    SpawnFn real = REAL(SpawnFn, posix_spawn);
    return real ? real(pid, path, actions, attr, argv, envp) : ENOSYS;
}

TIDESIM_EXPORT int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                                const posix_spawnattr_t* attr, char* const argv[],
                                char* const envp[]) {
    if (tidesim_power_command(file, getenv("PATH")))
        return spawn_answer(pid, file, actions, attr, argv, envp);
    char found[PATH_MAX];
    const char* script = searched(file, found, sizeof found);
    struct tidesim_script_chain chain;
    if (script != NULL && tidesim_power_script(script, &chain))
        return spawn_script_answer(pid, &chain, script, actions, attr, argv, envp);
    SpawnFn real = REAL(SpawnFn, posix_spawnp);
    return real ? real(pid, file, actions, attr, argv, envp) : ENOSYS;
}

/* The machine goes down at once: the process becomes the answering command
   as "reboot --force" (or poweroff, halt), which records it and ends with
   status 0. The switches of Ctrl-Alt-Del and suspend succeed and change
   nothing. */
TIDESIM_EXPORT int reboot(int how) {
    const char* command;
    switch (how) {
        case RB_AUTOBOOT:
        case RB_KEXEC:
            command = "reboot";
            break;
        case RB_POWER_OFF:
            command = "poweroff";
            break;
        case RB_HALT_SYSTEM:
            command = "halt";
            break;
        case RB_ENABLE_CAD:
        case RB_DISABLE_CAD:
        case RB_SW_SUSPEND:
            return 0;
        default:
            errno = EINVAL;
            return -1;
    }
    char* const argv[] = {(char*)command, (char*)"--force", NULL};
    return exec_answer(command, argv, environ);
}
