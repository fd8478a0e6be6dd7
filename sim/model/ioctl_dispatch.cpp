// The driver's entry point: decode the code, copy the record in, find the
// controller, apply the rack's faults, serve, copy the record out, trace.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_access.h"
#include "request_record.h"
#include "request_serve.h"
#include "sim_core.h"
#include "trace_line.h"
#include "user_memory.h"

namespace tidesim {

// A code is accepted only when its type is the driver's and its number and size together equal one
// of the exact codes listed, so a known number with a wrong size is refused too. recordBytes is
// how much of the caller's record is copied in and compared on the way out.
bool DecodeRequest(uint32_t code, DecodedRequest& out) {
    out = DecodedRequest{};
    out.code = code;
    out.number = RequestNumberOf(code);
    out.size = RequestSizeOf(code);
    if (RequestTypeOf(code) != kIoctlType) return false;
    auto is = [&](uint32_t size) { return code == RequestCode(out.number, size); };
    bool ok = false;
    switch (out.number) {
        case ReqPciFind: ok = is(kFind16Bytes) || is(kFind4Bytes) || is(kFindExtendedBytes); break;
        case ReqReadRegister: ok = is(sizeof(RegisterRequest)); break;
        case ReqSetClockPrescale:
        case ReqSetBaudDivisor:
        case ReqSetDataBits:
        case ReqSetStopBits:
        case ReqSetParity:
        case ReqSetFlowControl:
        case ReqSetInternalLoopback:
        case ReqGetMdmsig:
        case ReqSetMdmsig:
        case ReqGetFifoCnt:
        case ReqSetIntfMode:
        case ReqChannelCommand: ok = is(sizeof(PortRequest)); break;
        case ReqWriteData:
        case ReqReadData: ok = is(sizeof(PortDataRequest)); break;
        case ReqInterruptEvent: ok = is(sizeof(InterruptRequest)); break;
        case ReqAsicMemTest: ok = is(sizeof(AsicMemTestPatternRequest)) || is(sizeof(AsicMemTestModuleRequest)); break;
        case ReqEeprom: ok = is(kEepromShortBytes) || is(kEepromLongBytes); break;
        case ReqSetCard: ok = is(kSetCardBaseBytes) || is(kSetCardProdBytes); break;
        case ReqPciFindDevice: ok = is(sizeof(PciDeviceRequest)); break;
        case ReqInitFlowControl: ok = code == RequestCode(ReqInitFlowControl, 0); break;
        default: ok = false;
    }
    if (!ok) return false;
    // Request 0x21 declares no argument but still passes a PortRequest.
    out.recordBytes = out.number == ReqInitFlowControl ? sizeof(PortRequest) : out.size;
    if (out.number == ReqInitFlowControl) out.size = 0;
    return true;
}

// Byte offset in the record of the 32-bit field holding the caller's address of a Controller
// record, or -1 for requests whose controller is not reached through such a field.
int ControllerFieldOffset(const DecodedRequest& d) {
    switch (d.number) {
        case ReqPciFind:
        case ReqInterruptEvent:
        case ReqPciFindDevice:
        case ReqSetCard:
            return -1;
        case ReqReadRegister: return offsetof(RegisterRequest, controller);
        case ReqWriteData:
        case ReqReadData: return offsetof(PortDataRequest, controller);
        case ReqAsicMemTest:
            return d.size == sizeof(AsicMemTestPatternRequest) ? offsetof(AsicMemTestPatternRequest, controller)
                                                               : offsetof(AsicMemTestModuleRequest, controller);
        // The Eeprom record, in either size, ends with this field, so it sits in its last 4 bytes.
        case ReqEeprom: return static_cast<int>(d.size) - 4;
        default: return offsetof(PortRequest, controller);
    }
}

namespace {

// The controller number a request names: read from the caller's Controller
// record, or carried in the record itself. -1 when it cannot be read.
int ControllerNumberOf(const DecodedRequest& d, const RequestRecord& r) {
    switch (d.number) {
        case ReqPciFind: return -1;
        case ReqInterruptEvent: return r.irq.controllerIndex;
        case ReqPciFindDevice: return r.dev.index;
        // The SetCard record carries the Controller data itself from byte 4, so the index is read
        // in place rather than through an address.
        case ReqSetCard: return GetI32(r, 4 + kControllerIndexOffset);
        default: break;
    }
    uint32_t address = static_cast<uint32_t>(GetI32(r, static_cast<size_t>(ControllerFieldOffset(d))));
    int32_t index = -1;
    // Reads the index through the address taken from the record; an unreadable address gives -1,
    // which Handle turns into EINVAL.
    if (!CopyFromCaller(&index, static_cast<uintptr_t>(address) + kControllerIndexOffset, sizeof index)) return -1;
    return index;
}

struct Outcome {
    int result = 0;
    int err = 0;
};

// Fills facts as it goes, so the trace line shows whatever stage was reached. Each early return
// reports -1 with the errno that stopped it. Nothing is copied back to the caller unless the
// request is served.
Outcome Handle(uint32_t code, void* arg, RequestRecord& r, TraceFacts& facts) {
    DecodedRequest d;
    facts.code = code;
    if (!DecodeRequest(code, d)) {
        facts.number = RequestNumberOf(code);
        facts.size = RequestSizeOf(code);
        return {-1, ENOTTY};
    }
    facts.number = d.number;
    facts.size = d.size;
    Model* m = CurrentModel();
    if (!m) return {-1, ENODEV};

    const uintptr_t address = reinterpret_cast<uintptr_t>(arg);
    // Copies in exactly recordBytes; a failing copy ends the request before any controller or
    // fault is looked at.
    if (!CopyFromCaller(r.bytes, address, d.recordBytes)) return {-1, EFAULT};
    facts.record = &r;
    facts.decoded = d;
    if (TraceRawEnabled()) facts.raw.assign(r.bytes, r.bytes + d.recordBytes);
    facts.haveRecord = true;

    Board* board = nullptr;
    if (d.number != ReqPciFind) {
        int index = ControllerNumberOf(d, r);
        // A controller index outside the loaded boards ends the request: ReqPciFindDevice reports
        // ENODEV, every other request EINVAL.
        if (index < 0 || index >= static_cast<int>(m->boards.size())) {
            if (d.number == ReqPciFindDevice) return {-1, ENODEV};
            return {-1, EINVAL};
        }
        board = m->boards[static_cast<size_t>(index)].get();
        facts.ctl = index;
    }

    const RequestKey key = KeyOf(d, r);
    FaultOutcome fault;
    // Board faults are matched under that board's lock. Requests with no board, that is
    // ReqPciFind, are matched against the top-level faults under the model's lock. Matching bumps
    // counters, so it runs only under the lock.
    if (board) {
        if (!board->faults.empty()) {
            std::lock_guard<std::mutex> lock(board->mu);
            fault = MatchFaults(board->faults, key);
        }
    } else if (!m->topFaults.empty()) {
        std::lock_guard<std::mutex> lock(m->topMu);
        fault = MatchFaults(m->topFaults, key);
    }
    // The delay happens before the request is served, even when the fault then fails it.
    if (fault.delayUs > 0) VirtualSleepUs(fault.delayUs);
    // Without fill, a fault errno fails the request before it is served and leaves the caller's
    // record untouched. With fill, the request is served and its record handed back first, and the
    // errno is returned at the end.
    if (fault.err && !fault.fill) return {-1, fault.err};

    // Keeps the record as it came in, so that only the changed span is copied back.
    RequestRecord sent;
    std::memcpy(sent.bytes, r.bytes, d.recordBytes);
    int err = ServeRequest(*m, board, d, r, fault.data);
    if (err) return {-1, err};
    // Fault set actions overwrite fields of the served record after the real handler, so the
    // caller sees the configured values.
    ApplyFaultSets(d, r, fault);
    // Hand back what the request changed (most setters change nothing).
    size_t first = 0, last = d.recordBytes;
    while (first < last && sent.bytes[first] == r.bytes[first]) ++first;
    while (last > first && sent.bytes[last - 1] == r.bytes[last - 1]) --last;
    // Only the span from the first to the last changed byte goes back. Example: a 16-byte record
    // whose bytes 4 and 9 changed is written back as bytes 4 through 9, 6 bytes; an unchanged
    // record copies nothing.
    if (first < last && !CopyToCaller(address + first, r.bytes + first, last - first)) return {-1, EFAULT};
    if (fault.err) return {-1, fault.err};
    // A configured result replaces the usual 0.
    return {fault.hasResult ? fault.result : 0, 0};
}

}  // namespace

// Runs one request from start to finish. It sets the caller floor for the request's duration and
// runs Handle, turning any exception into EIO. It emits the trace line when tracing is on, then
// clears the floor and sets errno.
int HandleIoctl(uint32_t code, void* arg) {
    const int savedErrno = errno;
    // Above this frame (its return address and arguments, then the callers)
    // lies the caller's record; below it only the simulator's own frames.
    SetCallerFloor(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 2 * sizeof(void*));
    RequestRecord record;
    TraceFacts facts;
    Outcome out;
    // The trace shows when the program made the request.
    const int64_t arrivedUs = TraceEnabled() ? VirtualNowUs() : 0;
    try {
        out = Handle(code, arg, record, facts);
    } catch (...) {
        out = {-1, EIO};  // e.g. out of memory growing a FIFO
    }
    if (TraceEnabled()) {
        facts.result = out.result;
        facts.err = out.err;
        try {
            // A failure while writing the trace must not change the request's result, so it is
            // swallowed.
            EmitTrace(facts, arrivedUs, static_cast<long>(syscall(SYS_gettid)));
        } catch (...) {
        }
    }
    SetCallerFloor(0);
    // Like a driver, a successful request leaves errno alone.
    errno = out.err ? out.err : savedErrno;
    return out.result;
}

}  // namespace tidesim
