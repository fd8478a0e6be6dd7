/* A system-call filter (seccomp) built from rules: on a word size's system
   call, optionally only where an argument holds a given value, return an
   action (typically an errno). Everything else is allowed. Plain C, so that
   the launcher and the launch tests' sandbox share it.

     struct tidesim_filter f = {0};
     tidesim_filter_arch(&f, AUDIT_ARCH_I386);
     tidesim_filter_rule(&f, 37, 0, TIDESIM_ARG_EQUALS, 1, SECCOMP_RET_ERRNO | EPERM);
     tidesim_filter_end_arch(&f);
     tidesim_filter_install(&f);

   Arguments are compared on their low 32 bits, which is all the kernel
   reads of a pid or of a flag word, for i386 and 64-bit callers alike. On
   x86-64 the x32 bit of the call number is cleared before the comparison,
   so one rule covers both. */
#ifndef TIDESIM_SYSCALL_FILTER_H
#define TIDESIM_SYSCALL_FILTER_H

#include <linux/filter.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum tidesim_arg_test {
    TIDESIM_ANY_ARGS,     /* the call whatever its arguments */
    TIDESIM_ARG_EQUALS,   /* the argument equals the value */
    TIDESIM_ARG_HAS_BITS, /* the argument has one of the value's bits */
};

struct tidesim_filter {
    struct sock_filter code[512];
    unsigned length;
    uint32_t arch;      /* the open block's architecture */
    unsigned archStart; /* where the open block's jump is */
    int overflow;       /* a rule did not fit: the filter is not installed */
};

/* Opens the block of rules for the calls of one architecture (an
   AUDIT_ARCH_ value). A block holds as many rules as its jump over them
   allows (255 instructions: some 40 to 50 rules on an argument); past that, or
   past the 512 instructions of the whole filter, installing it fails with
   E2BIG. */
void tidesim_filter_arch(struct tidesim_filter* f, uint32_t arch);

/* System call `nr` of the open block, with argument `arg` (0-5) tested as
   `test` asks against `value`, returns `action`. */
void tidesim_filter_rule(struct tidesim_filter* f, uint32_t nr, unsigned arg, enum tidesim_arg_test test,
                         uint32_t value, uint32_t action);

void tidesim_filter_end_arch(struct tidesim_filter* f);

/* Installs the filter on this process and all it starts (set-user-id
   programs then gain no privilege). 0, or -1 with errno set. */
int tidesim_filter_install(struct tidesim_filter* f);

#ifdef __cplusplus
}
#endif

#endif
