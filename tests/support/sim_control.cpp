/*
 * Looks up the simulator's exported control functions by name at each call, so a test binary
 * without the simulator records a test failure with a message instead of crashing, and each
 * wrapper then returns a fallback value. Trace text is split into lines and each line into
 * space-separated key=value tokens: every pair lands in the extra map, and the known keys also
 * fill the typed fields of SimTraceLine. SimTrace fetches the whole trace by first asking its
 * length, then parses it with the same code that ParseSimTrace exposes for trace files.
 */
#include "sim_control.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using LoadRackFn = int (*)(const char*, char*, int);
using TraceClearFn = void (*)(int);
using TraceReadFn = int (*)(char*, int);
using SpeedFn = double (*)();
using SetSpeedFn = void (*)(double);
using RebootCountFn = int (*)();

// RTLD_DEFAULT searches the objects already in the process's global scope, such as a preloaded
// library; a name not found gives a null pointer.
template <typename F>
F Lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

constexpr const char* kNotUnderSimulator =
    "the board simulator is not loaded: run this test under sim/tidesim";

// Takes decimal or 0x-prefixed hex with an optional leading minus, removed before strtoll so that
// the sign also works on hex: "-0x1f" gives digits "0x1f", base 16, 31, then -31. Text with no
// number gives 0.
long long ParseNumber(const std::string& text) {
    const char* s = text.c_str();
    bool negative = s[0] == '-';
    const char* digits = negative ? s + 1 : s;
    int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
    long long v = strtoll(digits, nullptr, base);
    return negative ? -v : v;
}

// Empty tokens from doubled spaces and tokens without '=' are skipped; the value is split at the
// first '=', so it may itself hold '='. A repeated key keeps its last value.
SimTraceLine ParseLine(const std::string& line) {
    SimTraceLine out;
    out.text = line;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        std::string token = line.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = token.find('=');
        if (token.empty() || eq == std::string::npos) continue;
        std::string key = token.substr(0, eq);
        std::string value = token.substr(eq + 1);
        out.extra[key] = value;
        if (key == "t") out.timeUs = ParseNumber(value);
        else if (key == "tid") out.tid = static_cast<long>(ParseNumber(value));
        else if (key == "req") out.req = value;
        else if (key == "ctl") out.ctl = static_cast<int>(ParseNumber(value));
        else if (key == "port") out.port = static_cast<int>(ParseNumber(value));
        else if (key == "cmd") out.cmd = static_cast<int>(ParseNumber(value));
        else if (key == "value") out.value = ParseNumber(value);
        else if (key == "value2") out.value2 = ParseNumber(value);
        else if (key == "res") out.result = static_cast<int>(ParseNumber(value));
        else if (key == "errno") out.err = static_cast<int>(ParseNumber(value));
        else if (key == "raw") out.raw = value;
    }
    return out;
}

}  // namespace

// An empty req matches every request name, so only the port filters.
std::vector<SimTraceLine> PortRequests(const std::vector<SimTraceLine>& trace, int port, const std::string& req) {
    std::vector<SimTraceLine> out;
    for (const SimTraceLine& line : trace)
        if (line.port == port && (req.empty() || line.req == req)) out.push_back(line);
    return out;
}

// Empty lines are dropped, and a last line without a trailing newline is still kept: "a\n\nb"
// gives two lines.
std::vector<SimTraceLine> ParseSimTrace(const std::string& text) {
    std::vector<SimTraceLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) lines.push_back(ParseLine(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return lines;
}

// The presence of the rack loader alone is taken to mean that the simulator is loaded.
bool SimAvailable() { return Lookup<LoadRackFn>("tidesim_load_rack") != nullptr; }

void SimLoadRack(const std::string& json) {
    auto load = Lookup<LoadRackFn>("tidesim_load_rack");
    if (load == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return;
    }
    // The buffer starts empty, so a refusal with no message prints an empty reason.
    char err[512] = "";
    if (load(json.c_str(), err, sizeof err) != 0) ADD_FAILURE() << "rack refused: " << err;
}

void SimTraceClear(bool withRaw) {
    auto clear = Lookup<TraceClearFn>("tidesim_trace_clear");
    if (clear == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return;
    }
    clear(withRaw ? 1 : 0);
}

std::vector<SimTraceLine> SimTrace() {
    auto read = Lookup<TraceReadFn>("tidesim_trace_read");
    if (read == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return {};
    }
    std::string text;
    // The trace may grow between the two calls: read until it fits.
    for (int length = read(nullptr, 0);;) {
        // The buffer holds length plus one byte; a call that reports more than length means the
        // trace grew in the meantime. For example, length 100 and a reported 150 retries with a
        // 151-byte buffer, and a result of 150 or less trims the text to what was written.
        text.resize(static_cast<size_t>(length) + 1);
        int now = read(text.data(), length + 1);
        if (now <= length) {
            text.resize(static_cast<size_t>(now));
            break;
        }
        length = now;
    }
    return ParseSimTrace(text);
}

double SimSpeed() {
    auto speed = Lookup<SpeedFn>("tidesim_speed");
    if (speed == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return 1.0;
    }
    return speed();
}

void SimSetSpeed(double speed) {
    auto set = Lookup<SetSpeedFn>("tidesim_set_speed");
    if (set == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return;
    }
    set(speed);
}

long long SimStalledUs() {
    using StalledFn = long long (*)();
    auto stalled = Lookup<StalledFn>("tidesim_stalled_ns");
    if (stalled == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        return 0;
    }
    // The simulator counts nanoseconds; the division truncates, so 1999 ns reports 1 µs.
    return stalled() / 1000;
}

int SimRebootCount() {
    auto count = Lookup<RebootCountFn>("tidesim_reboot_count");
    if (count == nullptr) {
        ADD_FAILURE() << kNotUnderSimulator;
        // -1 cannot be a real count, so a caller comparing counts sees a difference as well as the
        // failure.
        return -1;
    }
    return count();
}
