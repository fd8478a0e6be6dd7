/* Runs a program in a sandbox the launcher tests need:
     launch_sandbox MODE[,MODE...] -- PROGRAM [ARGS]
   cover=STUB          a mount namespace of the sandbox's own (no mount of it
                       reaches the host) in which every host file of the
                       restart and power-off commands is STUB, a command that
                       only logs; ends with 77 where no such namespace can be
                       made safely (a chroot, a container)
   refuse-namespaces   unshare and clone with namespace flags fail with EPERM
                       and clone3 with ENOSYS, as container profiles do
   refuse-filters      installing a system-call filter fails with EINVAL, as
                       on a kernel without them; the reboot and kexec system
                       calls are refused in its place
   The system-call modes hold for the program and everything it starts. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "power_target.h"

enum { kUnavailable = 77 };

/* ---- The covering namespace. ---- */

static int write_file(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return ok;
}

static int enter_namespace(void) {
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return 1;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 0;
    char map[64];
    write_file("/proc/self/setgroups", "deny\n");
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)uid, (unsigned)uid);
    if (!write_file("/proc/self/uid_map", map)) return 0;
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)gid, (unsigned)gid);
    return write_file("/proc/self/gid_map", map);
}

static const char* gStub;
static int gCoverFailed;

static void cover_one(const char* path, void* context) {
    (void)context;
    struct stat st;
    char real[PATH_MAX];
    if (gCoverFailed || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (realpath(path, real) == NULL || mount(gStub, real, NULL, MS_BIND, NULL) != 0) gCoverFailed = 1;
}

static void cover(const char* stub) {
    if (!enter_namespace() || mount(NULL, "/", NULL, MS_REC | MS_SLAVE, NULL) != 0) {
        fprintf(stderr, "launch_sandbox: no private mount namespace can be made here\n");
        exit(kUnavailable);
    }
    gStub = stub;
    tidesim_each_host_power_path(cover_one, NULL);
    static const char* const sockets[] = {"/run/dbus/system_bus_socket", "/run/systemd/private",
                                          "/run/initctl", NULL};
    for (const char* const* s = sockets; *s != NULL; ++s) {
        struct stat st;
        if (lstat(*s, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)) &&
            mount("/dev/null", *s, NULL, MS_BIND, NULL) != 0)
            gCoverFailed = 1;
    }
    if (gCoverFailed) {
        fprintf(stderr, "launch_sandbox: cannot cover the host's commands: %s\n", strerror(errno));
        exit(1);
    }
}

/* ---- The system-call filter. ---- */

static struct sock_filter gFilter[96];
static unsigned gLength;

static void add(struct sock_filter f) { gFilter[gLength++] = f; }

enum ArgTest { kAny, kArgHasBits, kArgEquals };

/* On `arch`, system call `nr` (with its first argument as `test` asks)
   returns `action`. */
static void rule(uint32_t arch, uint32_t nr, enum ArgTest test, uint32_t value, uint32_t action) {
    int skip = test == kAny ? 3 : 5;
    add((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    add((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, (uint8_t)skip));
    add((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    add((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, (uint8_t)(skip - 2)));
    if (test != kAny) {
        /* The low half of the first argument. */
        add((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args)));
        add((struct sock_filter)BPF_JUMP(BPF_JMP | (test == kArgHasBits ? BPF_JSET : BPF_JEQ) | BPF_K,
                                         value, 0, 1));
    }
    add((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action));
}

#define NAMESPACE_FLAGS 0x7E020080u /* CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID, NEWNET, NEWTIME */

static void refuse_namespaces(void) {
    const uint32_t eperm = SECCOMP_RET_ERRNO | EPERM, enosys = SECCOMP_RET_ERRNO | ENOSYS;
    rule(AUDIT_ARCH_I386, 310, kArgHasBits, NAMESPACE_FLAGS, eperm);   /* unshare */
    rule(AUDIT_ARCH_I386, 120, kArgHasBits, NAMESPACE_FLAGS, eperm);   /* clone */
    rule(AUDIT_ARCH_I386, 435, kAny, 0, enosys);                       /* clone3 */
    rule(AUDIT_ARCH_X86_64, 272, kArgHasBits, NAMESPACE_FLAGS, eperm); /* unshare */
    rule(AUDIT_ARCH_X86_64, 56, kArgHasBits, NAMESPACE_FLAGS, eperm);  /* clone */
    rule(AUDIT_ARCH_X86_64, 435, kAny, 0, enosys);                     /* clone3 */
}

static void refuse_filters(void) {
    const uint32_t einval = SECCOMP_RET_ERRNO | EINVAL, eperm = SECCOMP_RET_ERRNO | EPERM;
    rule(AUDIT_ARCH_I386, 172, kArgEquals, PR_SET_SECCOMP, einval);   /* prctl */
    rule(AUDIT_ARCH_I386, 354, kAny, 0, einval);                      /* seccomp */
    rule(AUDIT_ARCH_X86_64, 157, kArgEquals, PR_SET_SECCOMP, einval); /* prctl */
    rule(AUDIT_ARCH_X86_64, 317, kAny, 0, einval);                    /* seccomp */
    rule(AUDIT_ARCH_I386, 88, kAny, 0, eperm);                        /* reboot */
    rule(AUDIT_ARCH_I386, 283, kAny, 0, eperm);                       /* kexec_load */
    rule(AUDIT_ARCH_X86_64, 169, kAny, 0, eperm);                     /* reboot */
    rule(AUDIT_ARCH_X86_64, 246, kAny, 0, eperm);                     /* kexec_load */
    rule(AUDIT_ARCH_X86_64, 320, kAny, 0, eperm);                     /* kexec_file_load */
}

static void install_filter(void) {
    add((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    struct sock_fprog program = {(unsigned short)gLength, gFilter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
        fprintf(stderr, "launch_sandbox: no system-call filter: %s\n", strerror(errno));
        exit(kUnavailable);
    }
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: launch_sandbox MODE[,MODE...] -- PROGRAM [ARGS]\n");
        return 2;
    }
    char modes[4096];
    snprintf(modes, sizeof modes, "%s", argv[1]);
    for (char* mode = strtok(modes, ","); mode != NULL; mode = strtok(NULL, ",")) {
        if (strncmp(mode, "cover=", 6) == 0) {
            cover(mode + 6);
        } else if (strcmp(mode, "refuse-namespaces") == 0) {
            refuse_namespaces();
        } else if (strcmp(mode, "refuse-filters") == 0) {
            refuse_filters();
        } else {
            fprintf(stderr, "launch_sandbox: unknown mode %s\n", mode);
            return 2;
        }
    }
    if (gLength > 0) install_filter();
    execv(argv[3], argv + 3);
    fprintf(stderr, "launch_sandbox: cannot run %s: %s\n", argv[3], strerror(errno));
    return 127;
}
