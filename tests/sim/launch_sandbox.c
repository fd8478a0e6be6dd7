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
   unprivileged        gives up every capability, for good: root then meets
                       file permissions as any other user does (its own
                       files keep their owner's rights); ends with 77 where
                       the sandbox may not do so
   The system-call modes hold for the program and everything it starts. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/capability.h>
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
#include <sys/syscall.h>
#include <unistd.h>

#include "launch_sandbox.h"
#include "power_target.h"
#include "syscall_filter.h"

enum { kUnavailable = LAUNCH_SANDBOX_UNAVAILABLE };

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

/* ---- No privilege. ---- */

/* Empties the bounding set first, so that running a program as root gives
   no capability back, then the process's own sets. */
static void drop_privilege(void) {
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
            fprintf(stderr, "launch_sandbox: cannot give up the capabilities: %s\n", strerror(errno));
            exit(kUnavailable);
        }
    }
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof data);
    if (syscall(SYS_capset, &header, data) != 0) {
        fprintf(stderr, "launch_sandbox: cannot give up the capabilities: %s\n", strerror(errno));
        exit(kUnavailable);
    }
}

/* ---- The system-call filter. ---- */

static struct tidesim_filter gFilter;

#define NAMESPACE_FLAGS 0x7E020080u /* CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID, NEWNET, NEWTIME */

/* Per word size: unshare, clone, clone3, prctl, seccomp, reboot, kexec_load
   and kexec_file_load (0: none). */
static const struct {
    uint32_t arch, unshare, clone, clone3, prctl, seccomp, reboot, kexecLoad, kexecFileLoad;
} kCalls[] = {
    {AUDIT_ARCH_I386, 310, 120, 435, 172, 354, 88, 283, 0},
    {AUDIT_ARCH_X86_64, 272, 56, 435, 157, 317, 169, 246, 320},
};

static void build_filter(int namespaces, int filters) {
    const uint32_t eperm = SECCOMP_RET_ERRNO | EPERM, enosys = SECCOMP_RET_ERRNO | ENOSYS,
                   einval = SECCOMP_RET_ERRNO | EINVAL;
    for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
        tidesim_filter_arch(&gFilter, kCalls[i].arch);
        if (namespaces) {
            tidesim_filter_rule(&gFilter, kCalls[i].unshare, 0, TIDESIM_ARG_HAS_BITS, NAMESPACE_FLAGS, eperm);
            tidesim_filter_rule(&gFilter, kCalls[i].clone, 0, TIDESIM_ARG_HAS_BITS, NAMESPACE_FLAGS, eperm);
            tidesim_filter_rule(&gFilter, kCalls[i].clone3, 0, TIDESIM_ANY_ARGS, 0, enosys);
        }
        if (filters) {
            tidesim_filter_rule(&gFilter, kCalls[i].prctl, 0, TIDESIM_ARG_EQUALS, PR_SET_SECCOMP, einval);
            tidesim_filter_rule(&gFilter, kCalls[i].seccomp, 0, TIDESIM_ANY_ARGS, 0, einval);
            tidesim_filter_rule(&gFilter, kCalls[i].reboot, 0, TIDESIM_ANY_ARGS, 0, eperm);
            tidesim_filter_rule(&gFilter, kCalls[i].kexecLoad, 0, TIDESIM_ANY_ARGS, 0, eperm);
            if (kCalls[i].kexecFileLoad != 0)
                tidesim_filter_rule(&gFilter, kCalls[i].kexecFileLoad, 0, TIDESIM_ANY_ARGS, 0, eperm);
        }
        tidesim_filter_end_arch(&gFilter);
    }
    if (tidesim_filter_install(&gFilter) != 0) {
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
    int namespaces = 0, filters = 0;
    snprintf(modes, sizeof modes, "%s", argv[1]);
    for (char* mode = strtok(modes, ","); mode != NULL; mode = strtok(NULL, ",")) {
        if (strncmp(mode, "cover=", 6) == 0) {
            cover(mode + 6);
        } else if (strcmp(mode, "refuse-namespaces") == 0) {
            namespaces = 1;
        } else if (strcmp(mode, "refuse-filters") == 0) {
            filters = 1;
        } else if (strcmp(mode, "unprivileged") == 0) {
            drop_privilege();
        } else {
            fprintf(stderr, "launch_sandbox: unknown mode %s\n", mode);
            return 2;
        }
    }
    if (namespaces || filters) build_filter(namespaces, filters);
    execv(argv[3], argv + 3);
    fprintf(stderr, "launch_sandbox: cannot run %s: %s\n", argv[3], strerror(errno));
    return 127;
}
