/*
 * Builds the one-line text traces of served requests and of device-node calls. FormatTraceHead
 * prints the fixed keys in a fixed order. FormatNodeTrace and FormatTrace each fill a TraceHead
 * from their facts, gather extra " key=value" pairs and append them after the head. FormatTrace
 * chooses, per request number, which record fields fill port, cmd, value and value2, then adds a
 * hex dump of the raw bytes when there are any. EmitTrace passes the finished line to TraceEmit.
 */
#include "trace_line.h"

#include <cstdio>

#include "rack_config.h"
#include "sim_core.h"

namespace tidesim {
namespace {

void Add(std::string& s, const char* key, long long v) {
    char buf[64];
    // The leading space lets pairs be appended straight after the head or after another pair.
    std::snprintf(buf, sizeof buf, " %s=%lld", key, v);
    s += buf;
}

}  // namespace

std::string FormatTraceHead(const TraceHead& h) {
    char head[320];
    std::snprintf(head, sizeof head,
                  "t=%lld tid=%ld req=%s ctl=%d port=%lld cmd=%lld value=%lld value2=%lld res=%d errno=%d "
                  "code=0x%08x size=%u",
                  static_cast<long long>(h.nowUs), h.tid, h.req, h.ctl, h.port, h.cmd, h.value, h.value2, h.result,
                  h.err, h.code, h.size);
    return head;
}

std::string FormatNodeTrace(const NodeCallFacts& f, long tid) {
    // ctl, port and cmd keep their -1 defaults here; value and value2 carry the fd, flags, length
    // or offset of the call.
    TraceHead h;
    h.nowUs = f.nowUs;
    h.tid = tid;
    h.result = f.result;
    h.err = f.err;
    std::string extra;
    char flags[32];
    switch (f.call) {
        case NodeCall::Open:
            h.req = "open";
            h.value = f.fd;
            h.value2 = f.flags;
            Add(extra, "fd", f.fd);
            std::snprintf(flags, sizeof flags, " flags=0x%x", static_cast<unsigned>(f.flags));
            extra += flags;
            break;
        case NodeCall::Close:
            h.req = "close";
            h.value = f.fd;
            Add(extra, "fd", f.fd);
            break;
        case NodeCall::Map:
            h.req = "mmap";
            h.value = f.length;
            h.value2 = f.offset;
            Add(extra, "fd", f.fd);
            Add(extra, "length", f.length);
            Add(extra, "offset", f.offset);
            std::snprintf(flags, sizeof flags, " prot=0x%x flags=0x%x", static_cast<unsigned>(f.prot),
                          static_cast<unsigned>(f.flags));
            extra += flags;
            break;
    }
    return FormatTraceHead(h) + extra;
}

std::string FormatTrace(const TraceFacts& f, int64_t nowUs, long tid) {
    // port and cmd stay -1 unless a case below sets them; without a record, the line has only
    // these defaults, the facts' own numbers and any raw bytes.
    long long port = -1, cmd = -1, value = 0, value2 = 0;
    std::string extra;
    if (f.haveRecord && f.record) {
        const RequestRecord& r = *f.record;
        const DecodedRequest& d = f.decoded;
        switch (d.number) {
            case ReqPciFind: {
                // The count is read at byte offset 108 times FindSlots(d), for example 432 for
                // four slots.
                long long count = GetI32(r, static_cast<size_t>(108 * FindSlots(d)));
                value = count;
                Add(extra, "count", count);
                break;
            }
            case ReqReadRegister:
                value = r.reg.value;
                value2 = r.reg.offset;
                Add(extra, "offset", r.reg.offset);
                break;
            case ReqWriteData:
            case ReqReadData:
                port = r.data.port;
                value = r.data.count;
                value2 = r.data.mode;
                Add(extra, "count", r.data.count);
                Add(extra, "mode", r.data.mode);
                Add(extra, "priority", r.data.priority);
                // asked comes from bytes 4 to 7 of the request as received, so it can differ from
                // count, which the record holds after serving; memcpy avoids an unaligned read.
                if (f.raw.size() >= 8) {
                    int32_t asked;
                    std::memcpy(&asked, f.raw.data() + 4, 4);
                    Add(extra, "asked", asked);
                }
                break;
            case ReqInterruptEvent:
                port = r.irq.port;
                value = r.irq.operation;
                value2 = r.irq.events;
                Add(extra, "op", r.irq.operation);
                Add(extra, "mask", r.irq.eventMask);
                Add(extra, "events", r.irq.events);
                break;
            case ReqAsicMemTest: {
                // The form is chosen by size alone: exactly sizeof(AsicMemTestPatternRequest)
                // means the pattern form, and any other size means the module form.
                const bool pattern = d.size == sizeof(AsicMemTestPatternRequest);
                long long fails = pattern ? r.pattern.failCount : static_cast<long long>(r.module.failCount);
                value = GetI32(r, 0);
                value2 = fails;
                Add(extra, "asic", value);
                Add(extra, "failCount", fails);
                extra += pattern ? " form=pattern" : " form=module";
                break;
            }
            case ReqEeprom:
                value = GetI32(r, 0);
                value2 = GetI32(r, 4);
                Add(extra, "op", value);
                Add(extra, "length", value2);
                // As with data requests, asked is the length as sent, shown next to the length the
                // record holds afterwards.
                if (f.raw.size() >= 8) {
                    int32_t asked;
                    std::memcpy(&asked, f.raw.data() + 4, 4);
                    Add(extra, "asked", asked);
                }
                break;
            case ReqSetCard:
                value = GetI32(r, 0);
                // This value goes into the head only; no extra key repeats it.
                value2 = GetI32(r, 4 + kControllerIndexOffset);
                Add(extra, "cardIndex", value);
                break;
            case ReqPciFindDevice:
                value = r.dev.deviceId;
                Add(extra, "deviceId", r.dev.deviceId);
                break;
            default:
                port = r.port.port;
                // Only channel commands fill cmd; every other request reaching this case keeps cmd
                // at -1.
                if (d.number == ReqChannelCommand) cmd = r.port.command;
                value = r.port.value;
                value2 = r.port.value2;
                break;
        }
    }
    TraceHead h;
    h.nowUs = nowUs;
    h.tid = tid;
    // The name comes from f.number, not from the decoded request, so it appears even without a
    // record.
    h.req = RequestName(f.number);
    h.ctl = f.ctl;
    h.port = port;
    h.cmd = cmd;
    h.value = value;
    h.value2 = value2;
    h.result = f.result;
    h.err = f.err;
    h.code = f.code;
    h.size = f.size;
    std::string line = FormatTraceHead(h);
    line += extra;
    if (!f.raw.empty()) {
        static const char kHex[] = "0123456789abcdef";
        line += " raw=";
        // Each byte adds exactly two characters, high nibble first, so 0x3c becomes "3c";
        // reserving that room first avoids repeated growth.
        line.reserve(line.size() + 2 * f.raw.size());
        for (uint8_t b : f.raw) {
            line += kHex[b >> 4];
            line += kHex[b & 15];
        }
    }
    return line;
}

void EmitTrace(const TraceFacts& f, int64_t nowUs, long tid) {
    std::string line = FormatTrace(f, nowUs, tid);
    TraceEmit(line.c_str());
}

}  // namespace tidesim
