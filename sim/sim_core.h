// The seams inside the board simulator. The interposer (preload library and
// launcher: clock, open/ioctl/mmap/close, reboot, thread creation, trace sink,
// control API) and the device model (rack file, controllers, ports, FIFOs,
// line timing, modem signals, EEPROM, memory tests, interrupt events, faults)
// meet only here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tidesim {

// ---- Clock: provided by the interposer side. ----
// Virtual time in microseconds since the epoch; runs `speed` times faster than
// the host clock and is the time every simulated program sees.
int64_t VirtualNowUs();
// Sleeps `us` microseconds of virtual time (us / speed of host time).
void VirtualSleepUs(int64_t us);

// ---- Trace sink: provided by the interposer side. ----
bool TraceEnabled();     // a trace file or an in-memory trace is active
bool TraceRawEnabled();  // lines should carry the record bytes as received (raw=<hex>)
void TraceEmit(const char* line);  // one line, without the newline

// ---- Device model: provided by the model side. ----
// Loads a rack (JSON text or file) and resets every simulated board, reading
// EEPROM contents and reboot marks from stateDir (created when missing).
// Returns true, or false with a one-line reason in err.
bool LoadRackText(const char* text, size_t length, const char* stateDir, char* err, size_t errLength);
bool LoadRackFile(const char* path, const char* stateDir, char* err, size_t errLength);
// The same for a process that joins a launch: a rack with "freshState" carries
// on from the state directory, since the launch started from the rack already.
bool ResumeRackFile(const char* path, const char* stateDir, char* err, size_t errLength);
// Serves one request on the device node: returns the driver's result (0 or
// more), or -1 with errno set. Unknown codes: -1 with ENOTTY.
int HandleIoctl(uint32_t code, void* arg);
// The shared memory behind mmap of the device node (16 KB at offset 0): a file
// descriptor the interposer maps, or -1 with errno set.
int WindowMemoryFd();

// The device node's own calls: open, close and the register-window mapping.
enum class NodeCall { Open, Close, Map };
// Counts an open or a mapping of the device node against the rack's faults for
// it (`"req": "open"` / `"mmap"`), sleeps their delay, and returns the errno the
// call must fail with, 0 = none.
int NodeCallFault(NodeCall call);
// What one call of the device node did, for its trace line.
struct NodeCallFacts {
    NodeCall call = NodeCall::Open;
    int64_t nowUs = 0;   // virtual time when the call arrived
    int fd = -1;         // the device descriptor (open: the one handed out, or -1)
    int flags = 0;       // open: open(2) flags; mmap: mapping flags
    int prot = 0;        // mmap: protection
    long long length = 0, offset = 0;  // mmap
    int result = 0;      // open: the descriptor or -1; close and mmap: 0 or -1
    int err = 0;
};
// Emits the trace line of one device node call (format: sim/RACKS.md, Trace).
void TraceNodeCall(const NodeCallFacts& facts);
// The thread-creation fault of the rack: the 1-based attempt that fails, 0 = none.
int ThreadCreateFailAt();
// Records a reboot in the state directory (the program's "reboot").
void RecordReboot();
// Reboots recorded in the state directory (by any process of the launch).
int RebootCount();

}  // namespace tidesim
