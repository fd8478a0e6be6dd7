/* Scripts that restart or power off the machine (see power_script.h). */
#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64
#include "power_script.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "power_target.h"

/* Opens what execveat would start, for reading; -1 when it cannot be. */
static int open_start(int dirfd, const char* path, int flags) {
    const int how = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (path[0] != '\0') return (int)syscall(SYS_openat, dirfd, path, how);
    if ((flags & AT_EMPTY_PATH) == 0 || dirfd < 0) return -1;
    /* The open file itself, which may have been opened with O_PATH only. */
    char proc[32] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    for (unsigned v = (unsigned)dirfd; n == 0 || v != 0; v /= 10) digits[n++] = (char)('0' + v % 10);
    size_t at = strlen(proc);
    while (n > 0) proc[at++] = digits[--n];
    proc[at] = '\0';
    return (int)syscall(SYS_openat, AT_FDCWD, proc, how);
}

static int blank(char c) { return c == ' ' || c == '\t'; }

/* Reads the "#!" line of the file at (dirfd, path) as the kernel does:
   1 with the interpreter and its argument filled in, 0 for anything that
   is no script (or no executable file). */
static int read_interpreter(int dirfd, const char* path, int flags, char* interpreter, char* argument) {
    if (path[0] != '\0' && syscall(SYS_faccessat, dirfd, path, X_OK) != 0) return 0;
    int fd = open_start(dirfd, path, flags);
    if (fd < 0) return 0;
    char line[TIDESIM_SCRIPT_LINE];
    struct stat st;
    ssize_t length = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) length = (ssize_t)syscall(SYS_read, fd, line, sizeof line);
    syscall(SYS_close, fd);
    if (length < 2 || line[0] != '#' || line[1] != '!') return 0;
    const char* end = memchr(line, '\n', (size_t)length);
    /* Without an end of line in a full buffer, a name that runs to its end
       may be cut short: the kernel refuses such a script. */
    int full = end == NULL && length == (ssize_t)sizeof line;
    if (end == NULL) end = line + (full ? length - 1 : length);
    const char* p = line + 2;
    while (p < end && blank(*p)) ++p;
    const char* name = p;
    while (p < end && !blank(*p) && *p != '\0') ++p;
    if (p == name || (full && p == end)) return 0;
    memcpy(interpreter, name, (size_t)(p - name));
    interpreter[p - name] = '\0';
    while (p < end && blank(*p)) ++p;
    const char* last = end;
    while (last > p && blank(last[-1])) --last;
    const char* nul = memchr(p, '\0', (size_t)(last - p));
    if (nul != NULL) last = nul;
    memcpy(argument, p, (size_t)(last - p));
    argument[last - p] = '\0';
    return 1;
}

int tidesim_power_script_at(int dirfd, const char* path, int flags, struct tidesim_script_chain* chain) {
    if (path == NULL || chain == NULL) return 0;
    chain->levels = 0;
    while (chain->levels < TIDESIM_SCRIPT_DEPTH) {
        int i = chain->levels;
        if (!read_interpreter(dirfd, path, flags, chain->level[i].interpreter, chain->level[i].argument))
            return 0;
        chain->levels = i + 1;
        path = chain->level[i].interpreter;
        if (tidesim_power_path(path)) return 1;
        /* The interpreter is found from the working directory, whatever
           directory the script was started from. */
        dirfd = AT_FDCWD;
        flags = 0;
    }
    return 0;
}

int tidesim_power_script(const char* path, struct tidesim_script_chain* chain) {
    return path != NULL && path[0] != '\0' && tidesim_power_script_at(AT_FDCWD, path, 0, chain);
}

int tidesim_script_argc(const struct tidesim_script_chain* chain, char* const argv[]) {
    int n = 1; /* the script */
    for (int i = 0; i < chain->levels; ++i) n += chain->level[i].argument[0] != '\0' ? 2 : 1;
    if (argv != NULL && argv[0] != NULL)
        for (int i = 1; argv[i] != NULL; ++i) ++n;
    return n;
}

void tidesim_script_argv(const struct tidesim_script_chain* chain, const char* script,
                         char* const argv[], char** out) {
    int n = 0;
    for (int i = chain->levels - 1; i >= 0; --i) {
        out[n++] = (char*)chain->level[i].interpreter;
        if (chain->level[i].argument[0] != '\0') out[n++] = (char*)chain->level[i].argument;
    }
    out[n++] = (char*)script;
    if (argv != NULL && argv[0] != NULL)
        for (int i = 1; argv[i] != NULL; ++i) out[n++] = argv[i];
    out[n] = NULL;
}
