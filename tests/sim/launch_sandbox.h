/* The exit status of launch_sandbox (launch_sandbox.c) where this machine
   cannot give the program the sandbox asked for: no private namespace, no
   system-call filter, or no giving up of privilege. */
#ifndef LAUNCH_SANDBOX_H
#define LAUNCH_SANDBOX_H

#define LAUNCH_SANDBOX_UNAVAILABLE 77

#endif
