#include "host_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "power_target.h"
#include "syscall_filter.h"

namespace tidesim {
namespace {

// Sockets through which a process asks the service manager or init to go
// down: inside the launch they lead nowhere.
const char* const kPowerSockets[] = {"/run/dbus/system_bus_socket", "/run/systemd/private",
                                     "/run/initctl"};

bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Users and groups keep their numbers inside: all of them where the launcher
// may map them (root), else the launcher's own.
bool MapIdentity(uid_t uid, gid_t gid) {
    if (uid == 0 && WriteFile("/proc/self/uid_map", "0 0 4294967295\n") &&
        WriteFile("/proc/self/gid_map", "0 0 4294967295\n"))
        return true;
    WriteFile("/proc/self/setgroups", "deny\n");  // required for the gid map without privilege
    return WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

struct Cover {
    const char* answerer;
    struct stat answererStat;
    std::vector<std::string> done;  // the real paths covered so far
    bool ok = true;
};

// Mounts the answering command over the host file at `path`, once per real
// path (most of these names are links to one systemctl). A mount covers a
// path, not a file: a second name of the same file (a hard link, another
// bind mount of it) is covered as a path of its own.
void CoverOne(const char* path, void* context) {
    Cover* cover = static_cast<Cover*>(context);
    struct stat st;
    if (!cover->ok || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_dev == cover->answererStat.st_dev && st.st_ino == cover->answererStat.st_ino) return;
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) {
        cover->ok = false;
        return;
    }
    for (const std::string& done : cover->done)
        if (done == real) return;
    if (mount(cover->answerer, real, nullptr, MS_BIND, nullptr) != 0) {
        cover->ok = false;
        return;
    }
    cover->done.emplace_back(real);
}

// Root gets a mount namespace of its own; anyone else (and root where that
// is refused) a user namespace with one, where users and groups keep their
// numbers and the launch holds no privilege over the host.
bool Unshare() {
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return true;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && MapIdentity(uid, gid);
}

// The launch's paths in its private namespace: the folder that gets a file
// system of its own, and the settings file in it.
struct Place {
    const char* launchDir;
    const char* settingsFile;
};

// A small file system of the launch's own over the launch folder holding its
// settings file, read-only once written. Where the folder is missing from
// the build tree (removed after the build) nothing is placed and the
// namespace goes on without it.
bool PlaceSettings(const Place& place, const std::string& settings) {
    struct stat st;
    if (stat(place.launchDir, &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (mount("tidesim", place.launchDir, "tmpfs", kFlags, "size=64k,mode=0755") != 0) return false;
    int fd = open(place.settingsFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, settings.data(), settings.size()) == static_cast<ssize_t>(settings.size());
    close(fd);
    // No process of the launch changes them.
    mount(nullptr, place.launchDir, nullptr, MS_REMOUNT | MS_RDONLY | kFlags, nullptr);
    return ok;
}

bool EnterPrivateNamespace(const char* answerer, const Place& place, const std::string& settings) {
    if (!Unshare()) return false;
    // Mounts of the host still reach the launch; none of the launch's leave
    // it (nothing is mounted before this holds). In a chroot "/" is no mount
    // point and this fails: the launch then makes no mount at all.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return false;
    Cover cover;
    cover.answerer = answerer;
    if (stat(answerer, &cover.answererStat) != 0) return false;
    tidesim_each_host_power_path(CoverOne, &cover);
    if (!cover.ok) return false;
    for (const char* socket : kPowerSockets) {
        struct stat st;
        if (lstat(socket, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)))
            mount("/dev/null", socket, nullptr, MS_BIND, nullptr);
    }
    return PlaceSettings(place, settings);
}

// Tries the namespace in a child first: a system that allows the user
// namespace but not the mounts in it must not leave the launch in one
// half made.
bool PrivateNamespaceWorks(const char* answerer, const Place& place, const std::string& settings) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(EnterPrivateNamespace(answerer, place, settings) ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The calls the launch refuses, per word size. The numbers are the
// kernel's; x86-64's also stand for x32's, whose own numbers are listed
// where they differ.
struct CallNumbers {
    uint32_t arch;
    std::span<const uint32_t> power;  // reboot and kexec: refused whatever their arguments
    // Calls that signal the process (or thread) named by their first
    // argument, or by either of their first two.
    std::span<const uint32_t> signalFirst;
    std::span<const uint32_t> signalFirstTwo;
};

// reboot, kexec_load | kill, tkill, rt_sigqueueinfo, pidfd_open | tgkill, rt_tgsigqueueinfo
constexpr uint32_t kI386Power[] = {88, 283};
constexpr uint32_t kI386SignalFirst[] = {37, 238, 178, 434};
constexpr uint32_t kI386SignalFirstTwo[] = {270, 335};
// reboot, kexec_load, kexec_file_load, x32 kexec_load | kill, tkill, rt_sigqueueinfo,
// x32 rt_sigqueueinfo, pidfd_open | tgkill, rt_tgsigqueueinfo, x32 rt_tgsigqueueinfo
constexpr uint32_t kX86_64Power[] = {169, 246, 320, 528};
constexpr uint32_t kX86_64SignalFirst[] = {62, 200, 129, 524, 434};
constexpr uint32_t kX86_64SignalFirstTwo[] = {234, 297, 536};

constexpr CallNumbers kCalls[] = {
    {AUDIT_ARCH_I386, kI386Power, kI386SignalFirst, kI386SignalFirstTwo},
    {AUDIT_ARCH_X86_64, kX86_64Power, kX86_64SignalFirst, kX86_64SignalFirstTwo},
};

constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;

// Signals aimed at PID 1 or at -1 (every process the caller may signal):
// init takes some of them as an order to restart or power off (SIGINT is
// ctrl-alt-del, busybox's reboot sends SIGTERM), and -1 would reach the
// whole host. Signals to any other process or process group pass.
void RefuseSignalsTo(tidesim_filter* filter, uint32_t nr, unsigned arg) {
    tidesim_filter_rule(filter, nr, arg, TIDESIM_ARG_EQUALS, 1, kDeny);
    tidesim_filter_rule(filter, nr, arg, TIDESIM_ARG_EQUALS, 0xFFFFFFFFu, kDeny);
}

// True when the filter is in place (a kernel without seccomp filters, or a
// container profile that forbids installing one, leaves it out).
bool RefusePowerSystemCalls() {
    tidesim_filter filter{};
    for (const CallNumbers& calls : kCalls) {
        tidesim_filter_arch(&filter, calls.arch);
        for (uint32_t nr : calls.power) tidesim_filter_rule(&filter, nr, 0, TIDESIM_ANY_ARGS, 0, kDeny);
        for (uint32_t nr : calls.signalFirst) RefuseSignalsTo(&filter, nr, 0);
        for (uint32_t nr : calls.signalFirstTwo) {
            RefuseSignalsTo(&filter, nr, 0);
            RefuseSignalsTo(&filter, nr, 1);
        }
        tidesim_filter_end_arch(&filter);
    }
    return tidesim_filter_install(&filter) == 0;
}

}  // namespace

HostGuards GuardHostPower(const char* answerer, bool withNamespace, const char* launchDir,
                          const char* settingsFile, const std::string& settings) {
    HostGuards guards;
    if (withNamespace) {
        const Place place{launchDir, settingsFile};
        bool made = PrivateNamespaceWorks(answerer, place, settings) &&
                    EnterPrivateNamespace(answerer, place, settings);
        guards.privateNamespace = made ? NamespaceGuard::Made : NamespaceGuard::Unavailable;
    }
    guards.syscallFilter = RefusePowerSystemCalls();
    return guards;
}

const char* NamespaceGuardName(NamespaceGuard guard) {
    switch (guard) {
        case NamespaceGuard::Made:
            return "made";
        case NamespaceGuard::Unavailable:
            return "unavailable";
        case NamespaceGuard::Off:
            return "off";
    }
    return "off";
}

}  // namespace tidesim
