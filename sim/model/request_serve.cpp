/*
 * Serves one decoded driver request against a simulated board and writes the results back into the
 * same RequestRecord, returning 0 or an errno value. ServeRequest picks the handler by request
 * number, holds the board's mutex and turns the virtual clock into nanoseconds. The enumeration
 * request needs no board and reads every board under all of their locks. Port handlers first bring
 * the port's line up to now, then change it, and re-time queued bytes when the byte time changes.
 * KeyOf pulls out the fields that fault matching compares, and ApplyFaultSets overwrites output
 * fields after the request was served.
 */
#include "request_serve.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "data_block.h"
#include "port_line.h"
#include "sim_core.h"
#include "state_store.h"

namespace tidesim {
namespace {

// Two contiguous ranges of request numbers plus two single numbers, so this depends on the order
// of the request numbers in driver_records.h.
bool IsPortRequest(uint32_t n) {
    return (n >= ReqSetClockPrescale && n <= ReqSetInternalLoopback) || (n >= ReqGetMdmsig && n <= ReqSetIntfMode) ||
           n == ReqChannelCommand || n == ReqInitFlowControl;
}

// Ports from portCount up to kPortsPerBoard exist in the array but are refused here.
bool PortOnBoard(const Board& b, int port) { return port >= 0 && port < b.portCount(); }

int64_t NowNs(int64_t nowUs) { return nowUs * 1000; }

// Only the two disable commands accept kAllPorts, which then spans ports 0 to portCount-1; every
// other command, and any other port, must name a port on the board. Each affected port is brought
// up to now before it changes.
int ServeChannelCommand(Board& b, RequestRecord& r, int64_t nowNs) {
    const int cmd = r.port.command;
    const int port = r.port.port;
    const bool allPortsAllowed = cmd == CmdDisableTransmitter || cmd == CmdDisableReceiveProcessor;
    const bool all = port == kAllPorts && allPortsAllowed;
    if (!all && !PortOnBoard(b, port)) return EINVAL;
    const int first = all ? 0 : port;
    const int last = all ? b.portCount() - 1 : port;
    for (int p = first; p <= last; ++p) AdvancePort(b, p, nowNs);
    switch (cmd) {
        case CmdFlushRxFifo:
            b.ports[port].rx.clear();
            b.ports[port].prioRx.clear();
            return 0;
        case CmdFlushTxFifo:
            b.ports[port].tx.clear();
            // Emptying the transmit queue also restarts the line's timing from now.
            RestartLine(b.ports[port], nowNs);
            return 0;
        case CmdEnableTransmitter:
            // Enabling a transmitter that is already on leaves its line timing alone.
            if (!b.ports[port].txEnabled) {
                b.ports[port].txEnabled = true;
                RestartLine(b.ports[port], nowNs);
            }
            return 0;
        case CmdDisableTransmitter:
            for (int p = first; p <= last; ++p) b.ports[p].txEnabled = false;
            return 0;
        case CmdEnableReceiveProcessor:
            b.ports[port].rxEnabled = true;
            return 0;
        case CmdDisableReceiveProcessor:
            for (int p = first; p <= last; ++p) b.ports[p].rxEnabled = false;
            return 0;
        case CmdEnableStripNulls:
        case CmdDisableStripNulls:
            b.ports[port].stripNulls = cmd == CmdEnableStripNulls;
            return 0;
        case CmdSetXon:
        case CmdSetXoff:
            b.ports[port].xoff = cmd == CmdSetXoff;
            return 0;
        case CmdEnableLocalLoop:
        case CmdDisableLocalLoop:
            b.ports[port].localLoop = cmd == CmdEnableLocalLoop;
            return 0;
        // Accepted and answered with success, with no effect on the model.
        case CmdChannelCommand28:
        case CmdChannelCommand29:
            return 0;
        case CmdGlobalReset:
            // Resets all kPortsPerBoard ports, also those past portCount, unlike the all-ports
            // disable commands.
            for (int p = 0; p < kPortsPerBoard; ++p) ResetPortLine(b.ports[p]);
            return 0;
        case CmdChannelReset:
            ResetPortLine(b.ports[port]);
            return 0;
        case CmdActivateController:
            b.active = true;
            return 0;
        default:
            return EINVAL;
    }
}

// Line settings that change the byte time re-time what is still queued.
template <typename Apply>
int SetLine(Board& b, int port, int64_t nowNs, Apply apply) {
    // The port is advanced under the old settings, changed, then restarted from now.
    AdvancePort(b, port, nowNs);
    apply(b.ports[port]);
    RestartLine(b.ports[port], nowNs);
    return 0;
}

int ServePortRequest(Board& b, uint32_t number, RequestRecord& r, int64_t nowNs) {
    if (number == ReqChannelCommand) return ServeChannelCommand(b, r, nowNs);
    const int port = r.port.port;
    const int value = r.port.value;
    if (!PortOnBoard(b, port)) return EINVAL;
    Port& p = b.ports[port];
    switch (number) {
        case ReqSetClockPrescale:
            // A controller-wide setting: every port's clock.
            if (value < 1 || value > 255) return EINVAL;
            for (int q = 0; q < b.portCount(); ++q) {
                SetLine(b, q, nowNs, [&](Port& x) { x.prescale = value; });
            }
            return 0;
        case ReqSetBaudDivisor:
            if (value < 0 || value > 0xffff) return EINVAL;
            return SetLine(b, port, nowNs, [&](Port& x) { x.divisor = value; });
        case ReqSetDataBits:
            if (value < 5 || value > 8) return EINVAL;
            return SetLine(b, port, nowNs, [&](Port& x) { x.dataBits = value; });
        case ReqSetStopBits:
            if (value < 1 || value > 2) return EINVAL;
            return SetLine(b, port, nowNs, [&](Port& x) { x.stopBits = value; });
        case ReqSetParity:
            if (value < 0 || value > 2) return EINVAL;
            return SetLine(b, port, nowNs, [&](Port& x) { x.parity = value; });
        case ReqSetFlowControl:
            if (value < 0 || value > 3) return EINVAL;
            p.flowControl = value;
            return 0;
        case ReqSetInternalLoopback:
            AdvancePort(b, port, nowNs);
            p.internalLoop = value != 0;
            return 0;
        case ReqGetMdmsig:
            r.port.value = ModemWord(b, port);
            return 0;
        case ReqSetMdmsig:
            // Only bits 0x06 are kept; ServeRegister reports bit 0x04 back.
            p.outputs = value & 0x06;
            return 0;
        case ReqGetFifoCnt:
            // value carries the transmit queue length and value2 the receive queue length, both
            // after advancing to now.
            AdvancePort(b, port, nowNs);
            r.port.value = static_cast<int32_t>(p.tx.size());
            r.port.value2 = static_cast<int32_t>(p.rx.size());
            return 0;
        case ReqSetIntfMode:
            if (value < 0 || value > 7) return EINVAL;
            AdvancePort(b, port, nowNs);
            p.intfMode = value;
            return 0;
        case ReqInitFlowControl:
            // Clears flow control on all kPortsPerBoard ports, whatever port was named, once that
            // port passed the check above.
            for (int q = 0; q < kPortsPerBoard; ++q) b.ports[q].flowControl = 0;
            return 0;
        default:
            return EINVAL;
    }
}

// Checks port, count (0 to kPortDataMax), mode (0 to 2) and priority (0 or 1) before anything
// moves, then replaces count with the number of bytes WriteBlock or ReadBlock reports.
int ServeData(Board& b, uint32_t number, RequestRecord& r, int64_t nowNs, const DataFault& fault) {
    PortDataRequest& d = r.data;
    if (!PortOnBoard(b, d.port)) return EINVAL;
    if (d.count < 0 || d.count > kPortDataMax) return EINVAL;
    if (d.mode < 0 || d.mode > 2) return EINVAL;
    if (d.priority != 0 && d.priority != 1) return EINVAL;
    AdvancePort(b, d.port, nowNs);
    const bool priority = d.priority == 1;
    size_t n;
    if (number == ReqWriteData) {
        n = WriteBlock(b, d.port, d.data, static_cast<size_t>(d.count), priority, nowNs, fault);
    } else {
        // Status bytes are filled only for priority reads and mode 0 reads; modes 1 and 2 of
        // normal reads get none.
        const bool withStatus = priority || d.mode == 0;
        n = ReadBlock(b, d.port, d.data, withStatus ? d.status : nullptr, static_cast<size_t>(d.count), priority,
                      fault);
    }
    d.count = static_cast<int32_t>(n);
    return 0;
}

// The first enable starts collecting and reports 0; each later enable reports the events gathered
// since the previous one and clears them; disable stops and clears. For example, enable, three
// events, enable reports them, and a third enable reports 0 if nothing new came.
int ServeInterrupt(Board& b, RequestRecord& r, int64_t nowNs) {
    InterruptRequest& q = r.irq;
    if (!PortOnBoard(b, q.port)) return EINVAL;
    if (q.operation != InterruptEnable && q.operation != InterruptDisable) return EINVAL;
    AdvancePort(b, q.port, nowNs);
    Port& p = b.ports[q.port];
    if (q.operation == InterruptDisable) {
        p.collecting = false;
        p.events = 0;
        q.events = 0;
    } else if (!p.collecting) {
        p.collecting = true;
        p.events = 0;
        q.events = 0;
    } else {
        q.events = p.events;  // collected since the last enable
        p.events = 0;
    }
    return 0;
}

// A configured asic of -1 makes the offsets bad on both ASICs.
bool OffsetIsBad(const Board& b, int asic, int offset) {
    const MemTestConfig& mt = b.cfg.memTest;
    if (mt.asic >= 0 && mt.asic != asic) return false;
    for (int bad : mt.badOffsets) {
        if (bad == offset) return true;
    }
    return false;
}

// Writes 2048 bytes into an ASIC's port areas and reads them back; a bad
// offset holds the complement of what was written. Returns the failures found
// and records the first ones (up to 100 in all, counting `already`).
uint32_t WriteAndCheck(Board& b, int asic, const uint8_t* pattern, int already, MemTestFailure* out,
                       int windowBased) {
    // The area lies kAreaOffset bytes into the ASIC's part of the board window, which is
    // kWindowBytesPerAsic long.
    uint8_t* area = b.window + asic * kWindowBytesPerAsic + kAreaOffset;
    uint32_t fails = 0;
    // Bad offsets get the complement written, so the check below fails at exactly those offsets
    // within 0..kAreaBytes-1: badOffsets {5, 5, 3000} yields one failure, at offset 5.
    for (int i = 0; i < kAreaBytes; ++i) area[i] = OffsetIsBad(b, asic, i) ? static_cast<uint8_t>(~pattern[i]) : pattern[i];
    for (int i = 0; i < kAreaBytes; ++i) {
        if (area[i] == pattern[i]) continue;
        // fails keeps counting past kMemTestMaxFailures, though only the first slots are filled.
        int slot = already + static_cast<int>(fails);
        if (slot < kMemTestMaxFailures) {
            // The module test reports offsets within the board window, the pattern test offsets
            // within the area.
            out[slot].offset = static_cast<uint32_t>(windowBased ? asic * kWindowBytesPerAsic + kAreaOffset + i : i);
            out[slot].valueRead = area[i];
            out[slot].valueWritten = pattern[i];
            out[slot].notRead = 0;
        }
        ++fails;
    }
    return fails;
}

int ServeMemTest(Board& b, const DecodedRequest& d, RequestRecord& r) {
    // The record size alone decides between the pattern form and the module form.
    if (d.size == sizeof(AsicMemTestPatternRequest)) {
        AsicMemTestPatternRequest& q = r.pattern;
        // ASIC 1 is accepted only on a board with a second ASIC.
        if (q.asic < 0 || q.asic > (b.cfg.has2ndAsic ? 1 : 0)) return EINVAL;
        MemTestFailure found[kMemTestMaxFailures] = {};
        uint32_t fails = WriteAndCheck(b, q.asic, q.pattern, 0, found, 0);
        q.failCount = static_cast<int32_t>(fails);
        std::memset(q.failures, 0, sizeof q.failures);
        std::memcpy(q.failures, found, sizeof found);
        return 0;
    }
    AsicMemTestModuleRequest& q = r.module;
    // Any nonzero asic tests both ASICs when the board has a second, otherwise only ASIC 0. Each
    // ASIC takes four passes and failures add up: one bad offset with configured asic -1 on a
    // two-ASIC board gives 2 × 4 = 8.
    const int asics = (q.asic != 0 && b.cfg.has2ndAsic) ? 2 : 1;
    static constexpr uint8_t kPatterns[] = {0x55, 0xAA, 0x00, 0xFF};
    MemTestFailure found[kMemTestMaxFailures] = {};
    uint32_t fails = 0;
    uint8_t pattern[kAreaBytes];
    for (int a = 0; a < asics; ++a) {
        for (uint8_t value : kPatterns) {
            std::memset(pattern, value, sizeof pattern);
            fails += WriteAndCheck(b, a, pattern, static_cast<int>(fails), found, 1);
        }
    }
    q.failCount = fails;
    std::memcpy(q.failures, found, sizeof found);
    return 0;
}

// The record holds the operation at offset 0, the length at 4 and the data from 8; the data area
// is the record size minus 12.
int ServeEeprom(Model& m, Board& b, const DecodedRequest& d, RequestRecord& r) {
    const int dataBytes = EepromDataBytes(d);
    const int32_t op = GetI32(r, 0);
    const int32_t length = GetI32(r, 4);
    uint8_t* data = r.bytes + 8;
    if (length < 0 || length > dataBytes) return EINVAL;
    if (op == EepromWrite) {
        // On a read-only EEPROM a write reports success and changes nothing.
        if (b.cfg.eepromFault.readOnly) return 0;
        // Kept so that a failed save restores the memory to what the file still holds, and the
        // write answers EIO.
        uint8_t saved[kEepromBytes];
        std::memcpy(saved, b.eeprom, sizeof saved);
        std::memcpy(b.eeprom, data, static_cast<size_t>(length));
        const int off = b.cfg.eepromFault.offset;
        // The configured byte is altered only when this write reaches it.
        if (off >= 0 && off < length) b.eeprom[off] ^= static_cast<uint8_t>(b.cfg.eepromFault.xorValue);
        if (!SaveEepromFile(m.stateDir, b.index, b.eeprom, kEepromBytes)) {
            std::memcpy(b.eeprom, saved, sizeof saved);
            return EIO;
        }
        return 0;
    }
    if (op == EepromRead) {
        std::memcpy(data, b.eeprom, static_cast<size_t>(length));
        PutI32(r, 4, length);
        return 0;
    }
    return EINVAL;
}

int ServeRegister(Board& b, RequestRecord& r) {
    const int32_t offset = r.reg.offset;
    if (offset < 0 || offset >= kWindowBytesPerBoard) return EINVAL;
    int32_t value = 0;
    // Only offsets 16 + 64k for a port on the board can read nonzero: offset 144 is port 2, which
    // reads 0x80 when its output bit 0x04 is set. Every other offset reads 0.
    if (offset >= 16 && (offset - 16) % 64 == 0) {
        int port = (offset - 16) / 64;
        if (PortOnBoard(b, port) && (b.ports[port].outputs & 0x04)) value = 0x80;
    }
    r.reg.value = value;
    return 0;
}

template <typename Find>
void FillFind(Model& m, Find& f, int slots) {
    // The record is zeroed first, so slots past the board count read 0; at most `slots` boards are
    // listed and count says how many.
    std::memset(&f, 0, sizeof f);
    int n = static_cast<int>(m.boards.size());
    if (n > slots) n = slots;
    for (int i = 0; i < n; ++i) {
        const Board& b = *m.boards[i];
        f.bus[i] = b.cfg.bus;
        f.devID[i] = b.devID;
        f.driverByte2[i] = b.cfg.driverByte2;
        f.driverByte1[i] = b.cfg.driverByte1;
        f.slot[i] = b.cfg.slot;
        f.driverValue[i] = b.cfg.driverValue;
        f.base[i] = static_cast<int32_t>(b.cfg.base);
        f.index[i] = i;
        f.irq[i] = b.cfg.irq;
    }
    f.count = n;
}

int ServeFind(Model& m, const DecodedRequest& d, RequestRecord& r) {
    // Identities change only at a reboot, under every board's lock; take each
    // board's lock while reading it.
    std::vector<std::unique_lock<std::mutex>> locks;
    // Locks are taken in board order and held until the record is filled.
    for (auto& b : m.boards) locks.emplace_back(b->mu);
    if (d.size == kFind4Bytes) {
        FillFind(m, r.find4, 4);
    } else if (d.size == kFind16Bytes) {
        FillFind(m, r.find16, 16);
    } else {
        // The extended form adds the physical slot and the second-ASIC flag for the same boards.
        FillFind(m, r.findExt, 16);
        for (int i = 0; i < r.findExt.count; ++i) {
            r.findExt.physical_slot[i] = m.boards[i]->cfg.physicalSlot;
            r.findExt.has_2nd_asic[i] = m.boards[i]->cfg.has2ndAsic;
        }
    }
    return 0;
}

}  // namespace

// Only the fields that belong to the request's kind are set; the rest keep RequestKey's defaults.
RequestKey KeyOf(const DecodedRequest& d, const RequestRecord& r) {
    RequestKey k;
    k.number = d.number;
    if (IsPortRequest(d.number)) {
        k.port = r.port.port;
        if (d.number == ReqChannelCommand) k.cmd = r.port.command;
    } else if (d.number == ReqWriteData || d.number == ReqReadData) {
        k.port = r.data.port;
        k.priority = r.data.priority;
    } else if (d.number == ReqInterruptEvent) {
        k.port = r.irq.port;
        k.op = r.irq.operation;
    } else if (d.number == ReqEeprom) {
        k.op = GetI32(r, 0);
    }
    return k;
}

// Enumeration needs no board; any other request without a board answers EINVAL, and a number no
// handler knows answers ENOTTY.
int ServeRequest(Model& m, Board* b, const DecodedRequest& d, RequestRecord& r, const DataFault& dataFault) {
    if (d.number == ReqPciFind) return ServeFind(m, d, r);
    if (!b) return EINVAL;
    std::lock_guard<std::mutex> lock(b->mu);
    const int64_t nowNs = NowNs(VirtualNowUs());
    if (IsPortRequest(d.number)) return ServePortRequest(*b, d.number, r, nowNs);
    switch (d.number) {
        case ReqWriteData:
        case ReqReadData:
            return ServeData(*b, d.number, r, nowNs, dataFault);
        case ReqInterruptEvent:
            return ServeInterrupt(*b, r, nowNs);
        case ReqAsicMemTest:
            return ServeMemTest(*b, d, r);
        case ReqEeprom:
            return ServeEeprom(m, *b, d, r);
        case ReqReadRegister:
            return ServeRegister(*b, r);
        case ReqSetCard:
            b->cardIndex = GetI32(r, 0);
            return 0;
        case ReqPciFindDevice:
            // Compares with the current identity, which RecordReboot can change.
            return b->devID == r.dev.deviceId ? 0 : ENODEV;
        default:
            return ENOTTY;
    }
}

// Runs after the request was served; each value is cut to 32 bits.
void ApplyFaultSets(const DecodedRequest& d, RequestRecord& r, const FaultOutcome& f) {
    for (const auto& [field, v64] : f.set) {
        const int32_t v = static_cast<int32_t>(v64);
        switch (field) {
            case FaultField::Count:
                // The enumeration count follows the per-slot fields, at 108 bytes per slot: offset
                // 432 for the 4-slot form, 1728 for the 16-slot forms.
                if (d.number == ReqPciFind) PutI32(r, static_cast<size_t>(108 * FindSlots(d)), v);
                else r.data.count = v;
                break;
            case FaultField::Length:
                PutI32(r, 4, v);
                break;
            case FaultField::Value:
                if (d.number == ReqReadRegister) r.reg.value = v;
                else r.port.value = v;
                break;
            case FaultField::Value2:
                r.port.value2 = v;
                break;
            case FaultField::Events:
                r.irq.events = v;
                break;
            case FaultField::FailCount:
                // The pattern form keeps its fail count at offset 2052, the module form at offset
                // 4.
                PutI32(r, d.size == sizeof(AsicMemTestPatternRequest) ? 2052 : 4, v);
                break;
        }
    }
}

}  // namespace tidesim
