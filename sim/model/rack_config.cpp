/*
 * Turns the rack's JSON text into a RackConfig and refuses anything it does not know. Every parser
 * takes a path such as controllers[2].ports.5.plug and, on bad input, throws RackError with that
 * path through Fail. ParseRack is the one place that catches, so a rack is either fully parsed or
 * rejected with one message. ParseTop reads each controller through ParseController, which sets
 * defaults from the controller's index before applying its keys and parses its own faults.
 * ParseFault checks each fault's keys against what its request can carry.
 */
#include "rack_config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "driver_records.h"

namespace tidesim {
namespace {

using nlohmann::json;

// The one exception the parsers throw on purpose; its text is the path, a colon and the problem,
// passed unchanged to ParseRack's caller.
struct RackError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw RackError{path + ": " + what};
}

struct NamedRequest {
    const char* name;
    uint32_t number;
};

// One table serves lookups both by name and by number. open and mmap share it with the driver
// requests, so faults can name them too.
constexpr NamedRequest kRequests[] = {
    {"ReqPciFind", ReqPciFind},
    {"ReqReadRegister", ReqReadRegister},
    {"ReqSetClockPrescale", ReqSetClockPrescale},
    {"ReqSetBaudDivisor", ReqSetBaudDivisor},
    {"ReqSetDataBits", ReqSetDataBits},
    {"ReqSetStopBits", ReqSetStopBits},
    {"ReqSetParity", ReqSetParity},
    {"ReqSetFlowControl", ReqSetFlowControl},
    {"ReqSetInternalLoopback", ReqSetInternalLoopback},
    {"ReqWriteData", ReqWriteData},
    {"ReqReadData", ReqReadData},
    {"ReqGetMdmsig", ReqGetMdmsig},
    {"ReqSetMdmsig", ReqSetMdmsig},
    {"ReqGetFifoCnt", ReqGetFifoCnt},
    {"ReqSetIntfMode", ReqSetIntfMode},
    {"ReqInterruptEvent", ReqInterruptEvent},
    {"ReqChannelCommand", ReqChannelCommand},
    {"ReqAsicMemTest", ReqAsicMemTest},
    {"ReqEeprom", ReqEeprom},
    {"ReqSetCard", ReqSetCard},
    {"ReqPciFindDevice", ReqPciFindDevice},
    {"ReqInitFlowControl", ReqInitFlowControl},
    {"open", kNodeOpen},
    {"mmap", kNodeMap},
};

struct NamedErrno {
    const char* name;
    int value;
};

// Errno names a fault may use; any other errno must be given as a number.
constexpr NamedErrno kErrnos[] = {
    {"EIO", EIO},       {"EINVAL", EINVAL}, {"ENODEV", ENODEV},     {"EBUSY", EBUSY},
    {"ETIMEDOUT", ETIMEDOUT}, {"EFAULT", EFAULT}, {"EAGAIN", EAGAIN}, {"ENXIO", ENXIO},
    {"EPERM", EPERM},   {"ENOMEM", ENOMEM}, {"ENOTTY", ENOTTY},     {"EINTR", EINTR},
    {"ENOENT", ENOENT}, {"EACCES", EACCES},
};

// Accepts a JSON integer or a string read by strtoll with base 0, so "42", "0x2A" and "052" all
// give 42. An empty string, trailing characters, an out-of-range value, a fraction or any other
// JSON type fails.
int64_t ToInt(const json& v, const std::string& path) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        return v.get<int64_t>();
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (!s.empty()) {
            char* end = nullptr;
            errno = 0;
            long long n = std::strtoll(s.c_str(), &end, 0);
            if (errno == 0 && end && *end == '\0') return n;
        }
    }
    Fail(path, "expected an integer, got " + v.dump());
}

// Both bounds are inclusive. Example: IntIn of "0x100" with 0..255 fails with "value 256 outside
// 0..255".
int64_t IntIn(const json& v, const std::string& path, int64_t lo, int64_t hi) {
    int64_t n = ToInt(v, path);
    if (n < lo || n > hi) {
        Fail(path, "value " + std::to_string(n) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return n;
}

// Only true, false, 0 and 1 pass; 2 and the string "true" fail.
bool ToBool(const json& v, const std::string& path) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) {
        int64_t n = v.get<int64_t>();
        if (n == 0 || n == 1) return n == 1;
    }
    Fail(path, "expected true or false, got " + v.dump());
}

double Probability(const json& v, const std::string& path) {
    if (!v.is_number()) Fail(path, "expected a number 0..1, got " + v.dump());
    double p = v.get<double>();
    // The test is written as a negated range check, so a value that compares false both ways is
    // refused too.
    if (!(p >= 0.0 && p <= 1.0)) Fail(path, "probability outside 0..1");
    return p;
}

// Also rejects anything that is not an object. Every allowed key must be listed, so "comment" is
// accepted only where the caller names it.
void OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
    if (!obj.is_object()) Fail(path, "expected an object, got " + obj.dump());
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : keys) {
            if (it.key() == k) known = true;
        }
        if (!known) Fail(path, "unknown key \"" + it.key() + "\"");
    }
}

Connector ParseConnector(const json& v, const std::string& path) {
    // A JSON null and "none" both mean no connector.
    if (v.is_null()) return Connector::None;
    if (!v.is_string()) Fail(path, "expected a connector name, got " + v.dump());
    const std::string s = v.get<std::string>();
    if (s == "DB9") return Connector::DB9;
    if (s == "DB25") return Connector::DB25;
    if (s == "RJ45") return Connector::RJ45;
    if (s == "RJ11") return Connector::RJ11;
    if (s == "none") return Connector::None;
    Fail(path, "unknown connector \"" + s + "\" (DB9, DB25, RJ45, RJ11 or none)");
}

PlugConfig ParsePlug(const json& v, const std::string& path) {
    PlugConfig plug;
    // A plug is either a bare connector name (or null) or an object whose "type" is required. An
    // object's drop, corrupt and delayUs keep the PlugConfig values when absent.
    if (!v.is_object()) {
        plug.type = ParseConnector(v, path);
        return plug;
    }
    OnlyKeys(v, path, {"type", "drop", "corrupt", "delayUs"});
    if (!v.contains("type")) Fail(path, "plug object without \"type\"");
    plug.type = ParseConnector(v["type"], path + ".type");
    if (v.contains("drop")) plug.drop = Probability(v["drop"], path + ".drop");
    if (v.contains("corrupt")) plug.corrupt = Probability(v["corrupt"], path + ".corrupt");
    if (v.contains("delayUs")) plug.delayUs = IntIn(v["delayUs"], path + ".delayUs", 0, 3600000000LL);
    return plug;
}

int ParseErrno(const json& v, const std::string& path) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        for (const auto& e : kErrnos) {
            if (s == e.name) return e.value;
        }
        // A name not in the table fails here unless it starts with a digit. Digit strings and JSON
        // integers go on to IntIn, so "5" and 5 both mean 5, and "-5" fails as an unknown name.
        if (!s.empty() && (s[0] < '0' || s[0] > '9')) Fail(path, "unknown errno name \"" + s + "\"");
    }
    return static_cast<int>(IntIn(v, path, 1, 4095));
}

int ParseOp(const json& v, uint32_t req, const std::string& path) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (req == ReqEeprom && s == "write") return EepromWrite;
        if (req == ReqEeprom && s == "read") return EepromRead;
        if (req == ReqInterruptEvent && s == "enable") return InterruptEnable;
        if (req == ReqInterruptEvent && s == "disable") return InterruptDisable;
        // Operation names exist only for their own request, so "read" on ReqInterruptEvent fails.
        // A numeric value within ±0x7fffffff passes for either request.
        if (!s.empty() && (s[0] < '0' || s[0] > '9')) Fail(path, "unknown operation \"" + s + "\"");
    }
    return static_cast<int>(IntIn(v, path, -0x7fffffffLL, 0x7fffffffLL));
}

// Tells whether a fault's set may write a field, going by the requests whose served record hands
// that field back. Value also fits ReqReadRegister before falling through to the list it shares
// with Value2, so Value2 alone does not fit ReqReadRegister.
bool FieldFits(FaultField f, uint32_t req) {
    switch (f) {
        case FaultField::Count:
            return req == ReqPciFind || req == ReqWriteData || req == ReqReadData;
        case FaultField::Length:
            return req == ReqEeprom;
        case FaultField::Value:
            if (req == ReqReadRegister) return true;
            [[fallthrough]];
        case FaultField::Value2:
            return req == ReqSetClockPrescale || req == ReqSetBaudDivisor || req == ReqSetDataBits ||
                   req == ReqSetStopBits || req == ReqSetParity || req == ReqSetFlowControl ||
                   req == ReqSetInternalLoopback || req == ReqGetMdmsig || req == ReqSetMdmsig ||
                   req == ReqGetFifoCnt || req == ReqSetIntfMode || req == ReqChannelCommand;
        case FaultField::Events:
            return req == ReqInterruptEvent;
        case FaultField::FailCount:
            return req == ReqAsicMemTest;
    }
    return false;
}

// The keys only a ReqWriteData or ReqReadData fault has: the priority it
// matches and its data faults (`take` on writes only).
void ParseDataFault(const json& v, uint32_t req, const std::string& path, FaultConfig& f) {
    // Data keys on any other request are refused rather than ignored. take is checked on its own
    // and fits ReqWriteData only, so a take on ReqReadData fails too.
    const bool data = req == ReqWriteData || req == ReqReadData;
    for (const char* key : {"priority", "xor", "dropLast", "dropOffsets"}) {
        if (v.contains(key) && !data) Fail(path + "." + key, "only ReqWriteData and ReqReadData carry data");
    }
    if (v.contains("priority")) f.priority = static_cast<int>(IntIn(v["priority"], path + ".priority", 0, 1));
    DataFault& out = f.data;
    if (v.contains("take")) {
        if (req != ReqWriteData) Fail(path + ".take", "only ReqWriteData takes part of a block");
        out.take = static_cast<int>(IntIn(v["take"], path + ".take", 0, kPortDataMax));
    }
    const int last = kPortDataMax - 1;
    if (v.contains("xor")) {
        const json& x = v["xor"];
        OnlyKeys(x, path + ".xor", {"offset", "value"});
        if (!x.contains("offset") || !x.contains("value")) Fail(path + ".xor", "expected {\"offset\": o, \"value\": v}");
        int offset = static_cast<int>(IntIn(x["offset"], path + ".xor.offset", 0, last));
        // A value of 0 would change nothing, so it is refused. A fault has at most one xor object,
        // and its offset lies within a full data block.
        int value = static_cast<int>(IntIn(x["value"], path + ".xor.value", 1, 255));
        out.xors.emplace_back(offset, static_cast<uint8_t>(value));
    }
    // dropLast starts at 1, since 0 means no drop in ApplyDataFault.
    if (v.contains("dropLast")) out.dropLast = static_cast<int>(IntIn(v["dropLast"], path + ".dropLast", 1, kPortDataMax));
    if (v.contains("dropOffsets")) {
        const json& list = v["dropOffsets"];
        // An empty array is refused as well as a non-array.
        if (!list.is_array() || list.empty()) Fail(path + ".dropOffsets", "expected an array of offsets");
        for (size_t i = 0; i < list.size(); ++i) {
            out.dropOffsets.push_back(
                static_cast<int>(IntIn(list[i], path + ".dropOffsets[" + std::to_string(i) + "]", 0, last)));
        }
    }
}

FaultConfig ParseFault(const json& v, const std::string& path) {
    OnlyKeys(v, path, {"req", "cmd", "op", "port", "nth", "from", "errno", "fill", "result", "set",
                       "delayUs", "priority", "take", "xor", "dropLast", "dropOffsets", "comment"});
    FaultConfig f;
    // req must be a name string; a number is not accepted here.
    if (!v.contains("req") || !v["req"].is_string()) Fail(path, "fault without a \"req\" name");
    f.req = RequestNumberByName(v["req"].get<std::string>());
    if (f.req == 0) Fail(path + ".req", "unknown request \"" + v["req"].get<std::string>() + "\"");
    // open and mmap carry no record, so only counting, errno, delay and comment keys are allowed
    // for them.
    if (IsNodeCall(f.req)) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& k = it.key();
            if (k != "req" && k != "nth" && k != "from" && k != "errno" && k != "delayUs" && k != "comment") {
                Fail(path + "." + k, "open and mmap faults take only nth, from, errno and delayUs");
            }
        }
    }
    if (v.contains("cmd")) {
        if (f.req != ReqChannelCommand) Fail(path + ".cmd", "only ReqChannelCommand has a sub-command");
        f.cmd = static_cast<int>(IntIn(v["cmd"], path + ".cmd", 0, 255));
    }
    if (v.contains("op")) {
        if (f.req != ReqEeprom && f.req != ReqInterruptEvent) {
            Fail(path + ".op", "only ReqEeprom and ReqInterruptEvent have an operation");
        }
        f.op = ParseOp(v["op"], f.req, path + ".op");
    }
    if (v.contains("port")) f.port = static_cast<int>(IntIn(v["port"], path + ".port", 0, 255));
    if (v.contains("nth")) f.nth = static_cast<int>(IntIn(v["nth"], path + ".nth", 1, 0x7fffffff));
    if (v.contains("from")) f.from = static_cast<int>(IntIn(v["from"], path + ".from", 1, 0x7fffffff));
    if (f.nth && f.from) Fail(path, "\"nth\" and \"from\" exclude each other");
    if (v.contains("errno")) f.err = ParseErrno(v["errno"], path + ".errno");
    if (v.contains("fill")) f.fill = ToBool(v["fill"], path + ".fill");
    // fill changes only how an errno is delivered: the request is served first. Without an errno
    // it would have nothing to deliver.
    if (f.fill && !f.err) Fail(path + ".fill", "\"fill\" needs an \"errno\"");
    if (v.contains("result")) {
        // A fault either fails the request or sets its result, not both; result accepts only
        // values from 0 up.
        if (f.err) Fail(path + ".result", "\"result\" and \"errno\" exclude each other");
        f.hasResult = true;
        f.result = static_cast<int>(IntIn(v["result"], path + ".result", 0, 0x7fffffff));
    }
    if (v.contains("delayUs")) f.delayUs = IntIn(v["delayUs"], path + ".delayUs", 0, 3600000000LL);
    if (v.contains("set")) {
        const json& s = v["set"];
        OnlyKeys(s, path + ".set", {"count", "length", "value", "value2", "events", "failCount"});
        for (auto it = s.begin(); it != s.end(); ++it) {
            // OnlyKeys has already limited the keys, so the final else can only be failCount.
            FaultField field = FaultField::Count;
            const std::string& k = it.key();
            if (k == "count") field = FaultField::Count;
            else if (k == "length") field = FaultField::Length;
            else if (k == "value") field = FaultField::Value;
            else if (k == "value2") field = FaultField::Value2;
            else if (k == "events") field = FaultField::Events;
            else field = FaultField::FailCount;
            if (!FieldFits(field, f.req)) {
                Fail(path + ".set." + k, std::string("field not handed back by ") + RequestName(f.req));
            }
            // The range admits both signed and unsigned 32-bit readings, so -1 and 0xffffffff are
            // both accepted.
            f.set.emplace_back(field, IntIn(it.value(), path + ".set." + k, -0x80000000LL, 0xffffffffLL));
        }
    }
    ParseDataFault(v, f.req, path, f);
    return f;
}

std::vector<FaultConfig> ParseFaults(const json& v, const std::string& path) {
    if (!v.is_array()) Fail(path, "expected an array of faults");
    std::vector<FaultConfig> out;
    // Each fault's path carries its index, so an error reads like faults[3].xor.value.
    for (size_t i = 0; i < v.size(); ++i) out.push_back(ParseFault(v[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

std::vector<uint8_t> ParseEeprom(const json& v, int devId, const std::string& path) {
    std::vector<uint8_t> image;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // standard depends on the devID, quadocta is fixed, and blank starts empty; all three are
        // padded below.
        if (s == "standard") image = StandardEepromImage(devId);
        else if (s == "quadocta") image = QuadOctaEepromImage();
        else if (s != "blank") Fail(path, "unknown EEPROM contents \"" + s + "\" (blank, standard, quadocta or {\"hex\": ...})");
    } else {
        OnlyKeys(v, path, {"hex"});
        if (!v.contains("hex") || !v["hex"].is_string()) Fail(path, "expected {\"hex\": \"...\"}");
        const std::string hex = v["hex"].get<std::string>();
        // Two hex characters make one byte. Example: "12ab" gives bytes 0x12 and 0xAB, followed by
        // padding.
        if (hex.size() % 2 != 0 || hex.size() > 2 * kEepromBytes) Fail(path + ".hex", "odd length or more than 1024 bytes");
        for (size_t i = 0; i < hex.size(); i += 2) {
            char pair[3] = {hex[i], hex[i + 1], 0};
            char* end = nullptr;
            long b = std::strtol(pair, &end, 16);
            // strtol alone would accept a leading sign or blank in the pair, so the first
            // character is checked separately.
            if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) {
                Fail(path + ".hex", "not hexadecimal at character " + std::to_string(i));
            }
            image.push_back(static_cast<uint8_t>(b));
        }
    }
    // Shorter images are padded with 0xFF up to the full EEPROM size, so a blank image ends up all
    // 0xFF.
    image.resize(kEepromBytes, 0xFF);
    return image;
}

void ParseStuck(const json& v, StuckInputs& stuck, const std::string& path) {
    OnlyKeys(v, path, {"DSR", "CTS", "CD", "RI"});
    for (auto it = v.begin(); it != v.end(); ++it) {
        // Only 0 or 1 can be given; a key left out keeps its level as StuckInputs sets it.
        int level = static_cast<int>(IntIn(it.value(), path + "." + it.key(), 0, 1));
        if (it.key() == "DSR") stuck.dsr = level;
        else if (it.key() == "CTS") stuck.cts = level;
        else if (it.key() == "CD") stuck.cd = level;
        else stuck.ri = level;
    }
}

ControllerConfig ParseController(const json& v, int index, const std::string& path) {
    OnlyKeys(v, path, {"devID", "bus", "slot", "physical_slot", "irq", "base", "has_2nd_asic", "driverValue",
                       "driverByte1", "driverByte2", "eeprom", "plug", "ports", "memTest",
                       "noInterruptEvents", "eepromFault", "faults", "comment"});
    ControllerConfig c;
    if (!v.contains("devID")) Fail(path, "controller without \"devID\"");
    c.devID = static_cast<int>(IntIn(v["devID"], path + ".devID", 0, 0xffff));
    // Defaults come from the controller's position in the list and are set before any key is read,
    // so explicit keys override them. Example: index 3 gets slot 13, physical slot 3 and base
    // 0xfe030000.
    c.slot = 10 + index;
    c.physicalSlot = index;
    c.base = 0xfe000000u + 0x10000u * static_cast<uint32_t>(index);
    // The default second-ASIC flag follows devID. has_2nd_asic can still override it, and the flag
    // decides which port numbers "ports" may name.
    c.has2ndAsic = (c.devID == 0x41 || c.devID == 0x61) ? 1 : 0;
    if (v.contains("bus")) c.bus = static_cast<int>(IntIn(v["bus"], path + ".bus", 0, 255));
    if (v.contains("slot")) c.slot = static_cast<int>(IntIn(v["slot"], path + ".slot", -0x7fffffffLL, 0x7fffffff));
    if (v.contains("physical_slot")) {
        c.physicalSlot = static_cast<int>(IntIn(v["physical_slot"], path + ".physical_slot", -0x7fffffffLL, 0x7fffffff));
    }
    if (v.contains("irq")) c.irq = static_cast<int>(IntIn(v["irq"], path + ".irq", 0, 255));
    if (v.contains("base")) c.base = static_cast<uint32_t>(IntIn(v["base"], path + ".base", 0, 0xffffffffLL));
    if (v.contains("has_2nd_asic")) c.has2ndAsic = static_cast<int>(IntIn(v["has_2nd_asic"], path + ".has_2nd_asic", 0, 1));
    if (v.contains("driverValue")) c.driverValue = static_cast<int>(IntIn(v["driverValue"], path + ".driverValue", -0x80000000LL, 0x7fffffff));
    if (v.contains("driverByte1")) c.driverByte1 = static_cast<int>(IntIn(v["driverByte1"], path + ".driverByte1", 0, 255));
    if (v.contains("driverByte2")) c.driverByte2 = static_cast<int>(IntIn(v["driverByte2"], path + ".driverByte2", 0, 255));
    c.eepromInit = ParseEeprom(v.contains("eeprom") ? v["eeprom"] : json("blank"), c.devID, path + ".eeprom");
    if (v.contains("plug")) {
        PlugConfig plug = ParsePlug(v["plug"], path + ".plug");
        // The board-wide plug is copied to every port before "ports" is read, so a port's own plug
        // overrides it whatever the key order in the JSON.
        for (auto& p : c.ports) p.plug = plug;
    }
    if (v.contains("ports")) {
        const json& ports = v["ports"];
        if (!ports.is_object()) Fail(path + ".ports", "expected an object keyed by port number");
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            const std::string ppath = path + ".ports." + it.key();
            // Port keys are strings run through ToInt, so "0x1f" also works. The limit is 31 with
            // a second ASIC and 15 without.
            int p = static_cast<int>(IntIn(json(it.key()), ppath, 0, c.has2ndAsic ? 31 : 15));
            OnlyKeys(it.value(), ppath, {"plug", "stuck", "noInterruptEvents", "comment"});
            PortConfig& pc = c.ports[p];
            if (it.value().contains("plug")) pc.plug = ParsePlug(it.value()["plug"], ppath + ".plug");
            if (it.value().contains("stuck")) ParseStuck(it.value()["stuck"], pc.stuck, ppath + ".stuck");
            if (it.value().contains("noInterruptEvents")) {
                pc.noInterruptEvents = ToBool(it.value()["noInterruptEvents"], ppath + ".noInterruptEvents");
            }
        }
    }
    if (v.contains("memTest")) {
        const json& m = v["memTest"];
        OnlyKeys(m, path + ".memTest", {"badOffsets", "asic"});
        if (m.contains("asic")) c.memTest.asic = static_cast<int>(IntIn(m["asic"], path + ".memTest.asic", 0, 1));
        if (m.contains("badOffsets")) {
            if (!m["badOffsets"].is_array()) Fail(path + ".memTest.badOffsets", "expected an array of offsets");
            for (size_t i = 0; i < m["badOffsets"].size(); ++i) {
                c.memTest.badOffsets.push_back(static_cast<int>(
                    IntIn(m["badOffsets"][i], path + ".memTest.badOffsets[" + std::to_string(i) + "]", 0, 2047)));
            }
        }
    }
    if (v.contains("noInterruptEvents")) c.noInterruptEvents = ToBool(v["noInterruptEvents"], path + ".noInterruptEvents");
    if (v.contains("eepromFault")) {
        const json& e = v["eepromFault"];
        OnlyKeys(e, path + ".eepromFault", {"readOnly", "offset", "xor"});
        if (e.contains("readOnly")) c.eepromFault.readOnly = ToBool(e["readOnly"], path + ".eepromFault.readOnly");
        if (e.contains("offset")) c.eepromFault.offset = static_cast<int>(IntIn(e["offset"], path + ".eepromFault.offset", 0, kEepromBytes - 1));
        if (e.contains("xor")) c.eepromFault.xorValue = static_cast<int>(IntIn(e["xor"], path + ".eepromFault.xor", 1, 255));
        // The check pairs a given offset with a nonzero xor, so neither can appear without the
        // other.
        if ((c.eepromFault.offset >= 0) != (c.eepromFault.xorValue != 0)) {
            Fail(path + ".eepromFault", "\"offset\" and \"xor\" go together");
        }
    }
    if (v.contains("faults")) {
        c.faults = ParseFaults(v["faults"], path + ".faults");
        for (size_t i = 0; i < c.faults.size(); ++i) {
            // Controller faults are matched only against requests that reach a board, so
            // ReqPciFind, open and mmap are refused here.
            if (c.faults[i].req == ReqPciFind || IsNodeCall(c.faults[i].req)) {
                Fail(path + ".faults[" + std::to_string(i) + "]",
                     "ReqPciFind, open and mmap faults belong in the top-level \"faults\"");
            }
        }
    }
    return c;
}

void ParseTop(const json& root, RackConfig& out) {
    OnlyKeys(root, "top level", {"controllers", "seed", "threadCreateFailAt", "freshState", "faults", "comment"});
    if (!root.contains("controllers") || !root["controllers"].is_array()) {
        Fail("controllers", "missing, or not an array");
    }
    const json& list = root["controllers"];
    // Too many controllers are refused before any of them is parsed.
    if (list.size() > static_cast<size_t>(kMaxRackControllers)) {
        Fail("controllers", "more than 16 controllers");
    }
    for (size_t i = 0; i < list.size(); ++i) {
        out.controllers.push_back(ParseController(list[i], static_cast<int>(i), "controllers[" + std::to_string(i) + "]"));
    }
    if (root.contains("seed")) out.seed = static_cast<uint32_t>(IntIn(root["seed"], "seed", 0, 0xffffffffLL));
    if (root.contains("threadCreateFailAt")) {
        out.threadCreateFailAt = static_cast<int>(IntIn(root["threadCreateFailAt"], "threadCreateFailAt", 0, 0x7fffffff));
    }
    if (root.contains("freshState")) out.freshState = ToBool(root["freshState"], "freshState");
    if (root.contains("faults")) {
        out.faults = ParseFaults(root["faults"], "faults");
        for (size_t i = 0; i < out.faults.size(); ++i) {
            // Mirrors the controller check: top-level faults are matched only when no board is
            // involved.
            if (out.faults[i].req != ReqPciFind && !IsNodeCall(out.faults[i].req)) {
                Fail("faults[" + std::to_string(i) + "]",
                     "only ReqPciFind, open and mmap faults stand at the top level; put the others under their controller");
            }
        }
    }
}

}  // namespace

uint32_t RequestNumberByName(const std::string& name) {
    for (const auto& r : kRequests) {
        if (name == r.name) return r.number;
    }
    // 0 stands for an unknown name; ParseFault treats it as an error.
    return 0;
}

const char* RequestName(uint32_t number) {
    for (const auto& r : kRequests) {
        if (number == r.number) return r.name;
    }
    return "unknown";
}

std::vector<uint8_t> StandardEepromImage(int devId) {
    // A fixed 16-byte image with the low byte of devId written into bytes 3 and 8; ParseEeprom
    // pads the rest.
    std::vector<uint8_t> image = {0x00, 0x1E, 0x7C, 0x00, 0x00, 0x0B, 0x1E, 0x7C,
                                  0x00, 0x00, 0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    image[3] = image[8] = static_cast<uint8_t>(devId & 0xff);
    return image;
}

std::vector<uint8_t> QuadOctaEepromImage() { return {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF}; }

bool ParseRack(const std::string& text, RackConfig& out, std::string& err) {
    // out is reset both before parsing and after any failure, so a rejected rack never leaves part
    // of a config behind.
    out = RackConfig{};
    try {
        json root = json::parse(text);
        ParseTop(root, out);
        return true;
    } catch (const RackError& e) {
        err = e.text;
    } catch (const json::parse_error& e) {
        err = std::string("not valid JSON: ") + e.what();
    } catch (const std::exception& e) {
        // Any other standard exception, such as a JSON type error, keeps its own message without a
        // path.
        err = e.what();
    } catch (...) {
        err = "unreadable rack";
    }
    out = RackConfig{};
    return false;
}

}  // namespace tidesim
