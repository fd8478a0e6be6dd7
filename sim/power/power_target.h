/* Which programs restart or power off the machine: the host's reboot,
   shutdown, halt, poweroff, systemctl, telinit and init, by their name or as
   the same file under any path. Plain C, shared by the i386 preload library,
   the 64-bit one that every 64-bit process of a launch loads (the shell of
   system() among them), the launcher and tidesim-power. Nothing here allocates or takes a lock: it runs
   in the child of vfork too. */
#ifndef TIDESIM_POWER_TARGET_H
#define TIDESIM_POWER_TARGET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when `name` (a bare command name, or the last part of a path) is one of
   the restart and power-off commands. */
int tidesim_power_name(const char* name);

/* The last part of a path ("reboot" of "/sbin/reboot"). */
const char* tidesim_base_name(const char* path);

/* 1 when running the file at `path` would start a restart or power-off
   command: its name is one, or it is the same file as one of the host's
   (a link, a copy of the directory entry, a bind mount). */
int tidesim_power_path(const char* path);

/* Like tidesim_power_path for a command looked up the way execvp does:
   a name without '/' is searched in `search` (a PATH value; NULL = the
   C library's default). */
int tidesim_power_command(const char* file, const char* search);

/* Where execvp finds a command name without '/' on `search` (a PATH
   value; NULL = the C library's default): 1 with its path in `out`, 0 when
   it is found nowhere. */
int tidesim_find_command(const char* file, const char* search, char* out, size_t size);

/* The same for a path taken relative to the directory `dirfd` (execveat);
   with an empty path and AT_EMPTY_PATH in `flags`, the open file `dirfd`
   itself (fexecve). */
int tidesim_power_at(int dirfd, const char* path, int flags);

/* Calls visit(path, context) for each place where a host may keep one of
   these commands ("/sbin/reboot", "/usr/bin/systemctl", ...), whether or not
   a file is there. */
void tidesim_each_host_power_path(void (*visit)(const char* path, void* context), void* context);

#ifdef __cplusplus
}
#endif

#endif
