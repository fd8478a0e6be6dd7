/* Which programs restart or power off the machine (see power_target.h). */
#define _GNU_SOURCE
/* With 64-bit file offsets, stat and fstatat use the 64-bit records on the i386 build, so a large
   inode number or size does not make them fail with EOVERFLOW. */
#define _FILE_OFFSET_BITS 64
#include "power_target.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The names are matched exactly against the last part of a path, and are also combined with each
   directory of kHostDirs to find the host's own files. */
static const char* const kNames[] = {"reboot",    "shutdown", "halt", "poweroff",
                                     "systemctl", "telinit",  "init", NULL};

/* Where a host keeps them. */
static const char* const kHostDirs[] = {"/sbin",           "/usr/sbin",     "/bin", "/usr/bin",
                                        "/usr/local/sbin", "/usr/local/bin", NULL};

/* dir + "/" + name into buf; 0 when it does not fit. */
static int join(char* buf, size_t size, const char* dir, size_t dirLength, const char* name) {
    size_t nameLength = strlen(name);
    /* The check counts the '/' and the terminating null, so "/usr/local/sbin" (15) plus "poweroff"
       (8) needs 25 bytes. */
    if (dirLength + 1 + nameLength + 1 > size) return 0;
    memcpy(buf, dir, dirLength);
    buf[dirLength] = '/';
    memcpy(buf + dirLength + 1, name, nameLength + 1);
    return 1;
}

/* The longest combination, "/usr/local/sbin/systemctl", takes 26 bytes with its null, so 64 bytes
   always fit; all 6 × 7 = 42 paths are visited. */
void tidesim_each_host_power_path(void (*visit)(const char* path, void* context), void* context) {
    char path[64];
    for (const char* const* dir = kHostDirs; *dir != NULL; ++dir)
        for (const char* const* name = kNames; *name != NULL; ++name)
            if (join(path, sizeof path, *dir, strlen(*dir), *name)) visit(path, context);
}

/* A device and inode number identify one file under any name; `found` stays set once a match is
   seen. */
struct FileId {
    dev_t dev;
    ino_t ino;
    int found;
};

static void match_file(const char* path, void* context) {
    struct FileId* id = (struct FileId*)context;
    struct stat st;
    /* stat follows symbolic links, so a link elsewhere that resolves to one of these files also
       matches; once a match is found, the remaining paths are not stat'ed. */
    if (!id->found && stat(path, &st) == 0 && st.st_dev == id->dev && st.st_ino == id->ino)
        id->found = 1;
}

/* 1 when (dev, ino) is one of the host's restart or power-off programs. */
static int host_power_file(dev_t dev, ino_t ino) {
    struct FileId id = {dev, ino, 0};
    tidesim_each_host_power_path(match_file, &id);
    return id.found;
}

const char* tidesim_base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

int tidesim_power_name(const char* name) {
    if (name == NULL) return 0;
    for (const char* const* known = kNames; *known != NULL; ++known)
        if (strcmp(name, *known) == 0) return 1;
    return 0;
}

int tidesim_power_path(const char* path) {
    /* An empty path names no command. */
    if (path == NULL || path[0] == '\0') return 0;
    /* A matching name counts without touching the filesystem, so "/tmp/reboot" counts even when no
       such file exists. */
    if (tidesim_power_name(tidesim_base_name(path))) return 1;
    struct stat st;
    /* Only regular files are compared by identity, so a missing path or a directory gives 0. */
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && host_power_file(st.st_dev, st.st_ino);
}

int tidesim_find_command(const char* file, const char* search, char* out, size_t size) {
    if (file == NULL || file[0] == '\0' || strchr(file, '/') != NULL) return 0;
    /* A NULL search path falls back to "/bin:/usr/bin". */
    if (search == NULL) search = "/bin:/usr/bin";
    /* The first executable file of that name on the search path is what
       would run. */
    for (const char* dir = search;; ++dir) {
        const char* end = strchrnul(dir, ':');
        /* An empty entry means the current directory, so "/bin::/usr/bin" tries "/bin/x", then
           "./x", then "/usr/bin/x". */
        int fits = end == dir ? join(out, size, ".", 1, file)
                              : join(out, size, dir, (size_t)(end - dir), file);
        struct stat st;
        /* A file that is not a regular executable is skipped, and the search goes on to the next
           entry. */
        if (fits && stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0) return 1;
        if (*end == '\0') return 0;
        /* `end` points at the ':', and the loop's ++dir then steps past it. */
        dir = end;
    }
}

int tidesim_power_command(const char* file, const char* search) {
    if (file == NULL || file[0] == '\0') return 0;
    if (strchr(file, '/') != NULL) return tidesim_power_path(file);
    /* A bare name from kNames counts whether or not it is found on `search`. */
    if (tidesim_power_name(file)) return 1;
    char path[PATH_MAX];
    struct stat st;
    /* The file the search finds is compared by identity, so a command under another name on the
       search path that is the same file as /sbin/reboot counts. */
    return tidesim_find_command(file, search, path, sizeof path) && stat(path, &st) == 0 &&
           host_power_file(st.st_dev, st.st_ino);
}

int tidesim_power_at(int dirfd, const char* path, int flags) {
    if (path == NULL) return 0;
    /* An empty path names nothing unless AT_EMPTY_PATH asks for `dirfd` itself. */
    if (path[0] == '\0' && (flags & AT_EMPTY_PATH) == 0) return 0;
    if (path[0] != '\0' && tidesim_power_name(tidesim_base_name(path))) return 1;
    struct stat st;
    /* Only AT_EMPTY_PATH is passed on; without AT_SYMLINK_NOFOLLOW, a symbolic link is followed to
       the file it names. */
    if (fstatat(dirfd, path, &st, flags & AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode)) return 0;
    return host_power_file(st.st_dev, st.st_ino);
}
