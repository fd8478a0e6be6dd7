// Keeps the host's restart and power-off out of reach of everything a launch
// runs, whatever word size, linking or path it uses.
#pragma once

namespace tidesim {

// Called by the launcher, single-threaded, before it becomes the program.
// With `withNamespace` the launch gets a private mount namespace in which
// every host file of reboot, shutdown, halt, poweroff, systemctl, telinit and
// init is the answering command `answerer`, and the system bus and init
// sockets lead nowhere: a plain one for root, else one inside a user
// namespace (no root needed where the system allows user namespaces; users
// and groups keep their numbers, and the launch holds no privilege over the
// host). Always, the kernel refuses the reboot and kexec system calls to
// every process of the launch (EPERM), and set-user-id programs gain no
// privilege (a "sudo reboot" cannot go around the answer).
// Returns false when the namespace was wanted and cannot be made here; the
// process is then left as it was, but for the refused system calls.
bool GuardHostPower(const char* answerer, bool withNamespace);

}  // namespace tidesim
