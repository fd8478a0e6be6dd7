#include "host_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "power_target.h"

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
    std::vector<std::pair<dev_t, ino_t>> done;
    bool ok = true;
};

// Mounts the answering command over the host file at `path` (once per file:
// most of these names are links to one systemctl).
void CoverOne(const char* path, void* context) {
    Cover* cover = static_cast<Cover*>(context);
    struct stat st;
    if (!cover->ok || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_dev == cover->answererStat.st_dev && st.st_ino == cover->answererStat.st_ino) return;
    for (const auto& id : cover->done)
        if (id.first == st.st_dev && id.second == st.st_ino) return;
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr ||
        mount(cover->answerer, real, nullptr, MS_BIND, nullptr) != 0) {
        cover->ok = false;
        return;
    }
    cover->done.emplace_back(st.st_dev, st.st_ino);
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

// A small file system of the launch's own over `launchDir` holding its
// settings, read-only once written. Nothing is done where the build has no
// such folder.
bool PlaceSettings(const char* launchDir, const std::string& settings) {
    struct stat st;
    if (launchDir == nullptr || launchDir[0] == '\0' || stat(launchDir, &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (mount("tidesim", launchDir, "tmpfs", kFlags, "size=64k,mode=0755") != 0) return false;
    std::string file = std::string(launchDir) + "/settings";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, settings.data(), settings.size()) == static_cast<ssize_t>(settings.size());
    close(fd);
    // No process of the launch changes them.
    mount(nullptr, launchDir, nullptr, MS_REMOUNT | MS_RDONLY | kFlags, nullptr);
    return ok;
}

bool EnterPrivateNamespace(const char* answerer, const char* launchDir, const std::string& settings) {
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
    return PlaceSettings(launchDir, settings);
}

// Tries the namespace in a child first: a system that allows the user
// namespace but not the mounts in it must not leave the launch in one
// half made.
bool PrivateNamespaceWorks(const char* answerer, const char* launchDir, const std::string& settings) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(EnterPrivateNamespace(answerer, launchDir, settings) ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// System call numbers outside the launcher's own (i386) headers.
constexpr uint32_t kX86_64Reboot = 169, kX86_64KexecLoad = 246, kX86_64KexecFileLoad = 320,
                   kX32KexecLoad = 528, kX32Bit = 0x40000000;
constexpr uint32_t kI386Reboot = 88, kI386KexecLoad = 283;

// True when the filter is in place (a kernel without seccomp filters, or a
// container profile that forbids installing one, leaves it out).
bool RefusePowerSystemCalls() {
    constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386Reboot, 9, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386KexecLoad, 8, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~kX32Bit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX86_64Reboot, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX86_64KexecLoad, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX86_64KexecFileLoad, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX32KexecLoad, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace

HostGuards GuardHostPower(const char* answerer, bool withNamespace, const char* launchDir,
                          const std::string& settings) {
    HostGuards guards;
    if (withNamespace) {
        bool made = PrivateNamespaceWorks(answerer, launchDir, settings) &&
                    EnterPrivateNamespace(answerer, launchDir, settings);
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
