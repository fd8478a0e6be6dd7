/* Scripts that restart or power off the machine: a file whose "#!" line
   names one of the restart and power-off commands (power_target.h) as its
   interpreter, directly or through interpreters that are scripts
   themselves, runs that command when it is started. Plain C, shared by both
   preload libraries and the launcher. Nothing here allocates or takes a
   lock, and the files are read with plain system calls: it runs in the
   child of vfork too. */
#ifndef TIDESIM_POWER_SCRIPT_H
#define TIDESIM_POWER_SCRIPT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel follows interpreters that are scripts five deep, and reads
   at most this many bytes of a "#!" line. */
#define TIDESIM_SCRIPT_DEPTH 5
#define TIDESIM_SCRIPT_LINE 256

/* The interpreters a script start passes through, the script's own first:
   level[i] is the interpreter named by the "#!" line of level i - 1 (of the
   script itself for i = 0) with its optional argument ("" when none). */
struct tidesim_script_chain {
    int levels;
    struct {
        char interpreter[TIDESIM_SCRIPT_LINE];
        char argument[TIDESIM_SCRIPT_LINE];
    } level[TIDESIM_SCRIPT_DEPTH];
};

/* 1 when starting the file at `path` (relative to `dirfd` as for openat;
   with AT_EMPTY_PATH in `flags` and an empty path, the open file `dirfd`
   itself) runs a restart or power-off command as a script's interpreter;
   `chain` then holds the interpreters, the last one that command. */
int tidesim_power_script_at(int dirfd, const char* path, int flags, struct tidesim_script_chain* chain);

/* The same for a path as execve takes it. */
int tidesim_power_script(const char* path, struct tidesim_script_chain* chain);

/* Number of entries of the argument list the kernel hands the last
   interpreter of `chain` when `script` is started with `argv`, without the
   terminating null: each interpreter, from the last to the first, with its
   argument when it has one, then `script`, then argv[1] onwards. */
int tidesim_script_argc(const struct tidesim_script_chain* chain, char* const argv[]);

/* Writes that list into `out` (room for tidesim_script_argc + 1 entries,
   null-terminated); the entries point into `chain`, `script` and `argv`. */
void tidesim_script_argv(const struct tidesim_script_chain* chain, const char* script,
                         char* const argv[], char** out);

#ifdef __cplusplus
}
#endif

#endif
