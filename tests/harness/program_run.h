// Runs one of the real programs under the board simulator's launcher on a
// pseudo-terminal, in a working directory of its own, and reads back what the
// simulator recorded (request trace, reboots).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tide_pty.h"

// One traced driver request.
struct TraceRequest {
    long long t = 0;  // virtual microseconds
    long tid = 0;
    std::string req;
    int ctl = -1;
    int port = -1;
    int cmd = -1;
    long long value = 0;
    int res = 0;
    std::string text;
    std::string Get(const std::string& key) const;  // any key=value of the line
};

struct ProgramRun {
    std::string program;  // path of the program under test
    std::string dir;    // working directory: answers file, rack, state, trace
    std::string rack;   // rack file
    std::string state;  // the simulator's state directory
    // The clock's own pace: a loopback block's 0.1 s limit is a real deadline,
    // and at 1 a busy machine (tests run in parallel) has 100 ms of host time
    // before it stretches the limit past its end.
    double speed = 1;
    PtySession pty;

    std::string name;   // the working directory's name under the work area

    // A working directory named after the running test, emptied first unless
    // `fresh` is false (a later run on the same answers file and state).
    ProgramRun(const std::string& program, const std::string& name, bool fresh);

    void WriteRack(const std::string& json);
    void UseRack(const std::string& path) { rack = path; }
    // Writes a file into the working directory.
    void WriteFile(const std::string& fileName, const std::string& text);

    // Starts the program under the launcher with these arguments.
    bool Start(const std::vector<std::string>& args = {});
    // Starts the program directly, without the simulator.
    bool StartWithoutSimulator();

    bool WaitFor(const std::string& text, double virtualSeconds = 120) {
        return pty.WaitFor(text, TimeoutMs(virtualSeconds));
    }
    bool WaitExit(double virtualSeconds = 120) { return pty.WaitExit(TimeoutMs(virtualSeconds)); }
    const std::string& Out() { return pty.Output(); }
    int Status() const { return pty.Exited() ? pty.ExitCode() : -1000; }

    // The program's requests in the trace file, in order (the launch line left out).
    std::vector<TraceRequest> Trace() const;
    int Reboots() const;

    // A host time limit for a wait of `virtualSeconds` on the simulator's clock,
    // generous against a loaded machine.
    int TimeoutMs(double virtualSeconds) const;
};

// Number of times `needle` occurs in `hay`.
int Count(const std::string& hay, const std::string& needle);
