// Keeps the host's restart and power-off out of reach of everything a launch
// runs, whatever word size, linking or path it uses.
#pragma once

#include <string>

namespace tidesim {

// How the launch stands with the private namespace.
enum class NamespaceGuard {
    Made,         // made: the host's commands are the answering command inside
    Unavailable,  // wanted, but this system lets none be made (a chroot, a container)
    Off,          // not wanted (--no-namespace)
};

// The guards GuardHostPower gave the launch.
struct HostGuards {
    NamespaceGuard privateNamespace = NamespaceGuard::Off;
    // The reboot and kexec system calls, and signals to PID 1 or to -1, are refused.
    bool syscallFilter = false;
};

// Called by the launcher, single-threaded, before it becomes the program.
// With `withNamespace` the launch gets, where the system allows one, a
// private mount namespace in which every host file of reboot, shutdown,
// halt, poweroff, systemctl, telinit and init is the answering command
// `answerer`, the system bus and init sockets lead nowhere, and the folder
// `launchDir` holds `settingsFile` (a file directly in it) with `settings`
// (launch_settings.h): a plain one for root, else one inside a user
// namespace (no root needed where the system allows user namespaces; users
// and groups keep their numbers, and the launch holds no privilege over the
// host). No mount is ever made that could reach the host: where the
// namespace cannot be made safely the process is left as it was. Always,
// where the kernel allows it, the reboot and kexec system calls, and every
// signal aimed at PID 1 (init restarts or powers off on some) or at -1
// (every process of the host), are refused to every process of the launch
// (EPERM), and set-user-id programs gain no privilege (a "sudo reboot"
// cannot go around the answer).
HostGuards GuardHostPower(const char* answerer, bool withNamespace, const char* launchDir,
                          const char* settingsFile, const std::string& settings);

// "made", "unavailable" or "off".
const char* NamespaceGuardName(NamespaceGuard guard);

}  // namespace tidesim
