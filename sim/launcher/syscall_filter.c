/*
 * Assembles a classic BPF seccomp program in the fixed buffer of tidesim_filter and installs it.
 * Each architecture takes arch, its rules, then end_arch, and install comes once at the end. A
 * block compares the architecture, loads the call number, and returns a rule's action on a match.
 * An instruction that does not fit sets overflow, and install then refuses the whole filter.
 */
#include "syscall_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>

#define X32_BIT 0x40000000u

static void add(struct tidesim_filter* f, struct sock_filter insn) {
    /* Past the 512 instructions nothing is written; overflow is acted on later by end_arch and
       install. */
    if (f->length >= sizeof f->code / sizeof f->code[0]) {
        f->overflow = 1;
        return;
    }
    f->code[f->length++] = insn;
}

static void load_nr(struct tidesim_filter* f, uint32_t arch) {
    add(f, (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    if (arch == AUDIT_ARCH_X86_64)
        add(f, (struct sock_filter)BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~X32_BIT));
}

void tidesim_filter_arch(struct tidesim_filter* f, uint32_t arch) {
    f->arch = arch;
    add(f, (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    /* Index of the JEQ below, whose false offset end_arch fills in. */
    f->archStart = f->length;
    /* Another architecture jumps past the block: patched at its end. */
    add(f, (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 0));
    load_nr(f, arch);
}

/* Each rule expects the call number in the accumulator and leaves it there. */
void tidesim_filter_rule(struct tidesim_filter* f, uint32_t nr, unsigned arg, enum tidesim_arg_test test,
                         uint32_t value, uint32_t action) {
    if (test == TIDESIM_ANY_ARGS) {
        /* jf=1 skips only the return, on to the next rule. */
        add(f, (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
        add(f, (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action));
        return;
    }
    /* Not this call: on to the reload of the number, which is harmless. */
    add(f, (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3));
    /* The low half of the argument (little-endian). */
    add(f, (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                        offsetof(struct seccomp_data, args) + 8 * (arg % 6)));
    /* JSET matches when the argument and value share a bit; on no match jf=1 skips the return. */
    add(f, (struct sock_filter)BPF_JUMP(
               BPF_JMP | (test == TIDESIM_ARG_HAS_BITS ? BPF_JSET : BPF_JEQ) | BPF_K, value, 0, 1));
    add(f, (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action));
    /* The argument load replaced the number, so the next rule needs it loaded again (and masked
       again on x86-64). */
    load_nr(f, f->arch);
}

void tidesim_filter_end_arch(struct tidesim_filter* f) {
    /* Counts the instructions after the block's jump: with archStart 1 and length 10, skip is 8,
       so another architecture jumps to index 10, the next block or the final allow. */
    unsigned skip = f->length - f->archStart - 1;
    if (f->overflow || skip > 255) {
        f->overflow = 1;
        return;
    }
    /* jf is one byte, which is why a skip above 255 is treated as overflow. */
    f->code[f->archStart].jf = (uint8_t)skip;
}

int tidesim_filter_install(struct tidesim_filter* f) {
    /* Every call no rule matched, and every other architecture, ends here. */
    add(f, (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    if (f->overflow) {
        errno = E2BIG;
        return -1;
    }
    struct sock_fprog program = {(unsigned short)f->length, f->code};
    /* The kernel refuses a filter from an unprivileged process unless no_new_privs is set first. */
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}
