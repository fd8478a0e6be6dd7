/*
 * Gives each test a working directory under TIDE_E2E_WORK_DIR and starts a program in it on a
 * PtySession, either behind the simulator launcher or alone. The launcher gets the rack, state
 * directory, speed and trace file, all inside that directory. The constructor has to run first,
 * because it fixes dir, state and rack, and Start, Trace and Reboots build their paths from them.
 * speed sets the launcher's clock and also scales every wait limit through TimeoutMs.
 */
#include "program_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Suite and test name joined by a dot, or "run" outside a test. Slashes, as in parameterized names
// like "Prefix/Suite.Case/0", become underscores so the name stays a single directory level.
std::string TestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
    for (char& ch : name)
        if (ch == '/') ch = '_';
    return name;
}

}  // namespace

// Searches for " key=" so a key only matches at the start of a word, which is why Trace prefixes
// each line with a space. For example, text " t=5 req=read" gives "read" for Get("req"): the value
// runs to the next space or to the end of the line. A missing key gives an empty string.
std::string TraceRequest::Get(const std::string& key) const {
    std::string needle = " " + key + "=";
    size_t at = text.find(needle);
    if (at == std::string::npos) return "";
    at += needle.size();
    size_t end = text.find(' ', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

ProgramRun::ProgramRun(const std::string& programPath, const std::string& runName, bool fresh)
    : program(programPath) {
    name = runName.empty() ? TestName() : runName;
    dir = std::string(TIDE_E2E_WORK_DIR) + "/" + name;
    // With fresh false, the directory and the files an earlier run left in it are kept.
    std::string cmd = (fresh ? "rm -rf '" + dir + "' && " : std::string()) + "mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    state = dir + "/state";
    rack = dir + "/rack.json";
}

void ProgramRun::WriteFile(const std::string& fileName, const std::string& text) {
    std::ofstream f(dir + "/" + fileName, std::ios::binary | std::ios::trunc);
    f << text;
}

void ProgramRun::WriteRack(const std::string& json) { WriteFile("rack.json", json); }

bool ProgramRun::Start(const std::vector<std::string>& args) {
    char speedText[32];
    snprintf(speedText, sizeof speedText, "%g", speed);
    std::vector<std::string> argv = {TIDE_SIM_LAUNCHER, "--rack",  rack,  "--state", state,
                                     "--speed",         speedText, "--trace", dir + "/trace.txt", "--",
                                     program};
    argv.insert(argv.end(), args.begin(), args.end());
    PtyOptions options;
    options.workdir = dir;
    options.env = {"LINES=25"};
    return pty.Start(argv, options);
}

bool ProgramRun::StartWithoutSimulator() {
    PtyOptions options;
    options.workdir = dir;
    return pty.Start({program}, options);
}

std::vector<TraceRequest> ProgramRun::Trace() const {
    std::vector<TraceRequest> out;
    std::ifstream f(dir + "/trace.txt");
    std::string line;
    while (std::getline(f, line)) {
        TraceRequest r;
        r.text = " " + line;
        // atoi and atoll read an absent key's empty string as 0, so ctl, port and cmd end up 0
        // rather than their -1 defaults when a line lacks them.
        r.t = atoll(r.Get("t").c_str());
        r.tid = atol(r.Get("tid").c_str());
        r.req = r.Get("req");
        r.ctl = atoi(r.Get("ctl").c_str());
        r.port = atoi(r.Get("port").c_str());
        r.cmd = atoi(r.Get("cmd").c_str());
        r.value = atoll(r.Get("value").c_str());
        r.res = atoi(r.Get("res").c_str());
        // The launch's own line (which guards it has) is no request of the program.
        if (r.req == "launch") continue;
        out.push_back(r);
    }
    return out;
}

int ProgramRun::Reboots() const {
    std::ifstream f(state + "/reboots.txt");
    int n = 0;
    // A missing or unreadable file leaves the count at 0.
    f >> n;
    return n;
}

int ProgramRun::TimeoutMs(double virtualSeconds) const {
    // Three times the host milliseconds the virtual wait takes, plus ten seconds. For example, 120
    // virtual seconds at speed 20 give 120000 / 20 * 3 + 10000 = 28000 ms.
    return static_cast<int>(virtualSeconds * 1000 / speed * 3) + 10000;
}

int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    // Counts non-overlapping matches, because each search resumes after the previous match;
    // Count("aaaa", "aa") is 2 and Count("aaa", "aa") is 1.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}
