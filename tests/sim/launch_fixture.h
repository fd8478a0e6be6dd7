// A launch of tidesim on a one-board rack with a fresh state directory and
// trace, optionally inside the sandbox (launch_sandbox.c) that makes other
// machines here: one that refuses namespaces or system-call filters as
// container profiles and older kernels do, or one whose host restart
// commands are a stub that only logs. Stand-ins named after the restart
// commands, which log in the same way, come first on the search path, so
// that a command the launch failed to answer leaves a mark instead of
// reaching the host.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launch_sandbox.h"
#include "sim_control.h"
#include "subprocess.h"
#include "text_file.h"

inline constexpr int kSandboxUnavailable = LAUNCH_SANDBOX_UNAVAILABLE;

class LaunchFixture : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tidesim-guard-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        rack_ = Write("rack.json", R"({"freshState": true, "controllers": [{"devID": "0x43"}]})");
        ASSERT_EQ(mkdir(Stubs().c_str(), 0755), 0);
        for (const char* name : {"reboot", "shutdown", "halt", "poweroff", "systemctl"})
            Executable("stubs/" + std::string(name),
                       "#!/bin/sh\necho \"$0 $*\" >> " + Marker() + "\nexit 42\n");
        // A script whose "#!" line names a restart command.
        Executable("restart.sh", "#!" + Stubs() + "/reboot\nexit 0\n");
    }
    void TearDown() override { RunProgram({"rm", "-rf", dir_}); }

    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string Executable(const std::string& name, const std::string& text) {
        std::string path = Write(name, text);
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }
    std::string Stubs() const { return dir_ + "/stubs"; }
    std::string Marker() const { return dir_ + "/host-command-ran"; }
    std::string Trace() const { return dir_ + "/trace.txt"; }
    // The sandbox mode in which the host's restart commands are the stub.
    std::string CoverHost() const { return "cover=" + Stubs() + "/reboot"; }

    // One launch on the test's rack with a fresh state and trace, in the
    // sandbox `modes` ("" = none), the stand-ins first on the search path.
    ProgramRun Launch(const std::string& modes, const std::vector<std::string>& options,
                      const std::vector<std::string>& program, const std::string& launcher = TIDE_SIM_LAUNCHER) {
        RunProgram({"rm", "-rf", dir_ + "/state", Trace(), Marker()});
        std::vector<std::string> args;
        if (!modes.empty()) args = {LAUNCH_SANDBOX, modes, "--"};
        args.insert(args.end(), {launcher, "--rack", rack_, "--state", dir_ + "/state", "--trace", Trace()});
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), program.begin(), program.end());
        return RunProgram(args, {"PATH=" + Stubs() + ":" + getenv("PATH")},
                          {"LD_PRELOAD", "TIDESIM_RACK", "TIDESIM_STATE", "TIDESIM_SPEED", "TIDESIM_CLOCK",
                           "TIDESIM_CLOCK_FD", "TIDESIM_TRACE", "TIDESIM_TRACE_RAW"});
    }

    std::vector<SimTraceLine> TraceLines() const { return ParseSimTrace(ReadTextFile(Trace())); }
    // The "how" of each restart recorded in the trace, in order.
    std::vector<std::string> Recorded() const {
        std::vector<std::string> kinds;
        for (const SimTraceLine& line : TraceLines())
            if (line.req == "reboot") kinds.push_back(line.extra.at("how"));
        return kinds;
    }
    int Reboots() const {
        int n = 0;
        std::ifstream(dir_ + "/state/reboots.txt") >> n;
        return n;
    }
    bool StandInRan() const {
        struct stat st;
        return stat(Marker().c_str(), &st) == 0;
    }

    std::string dir_;
    std::string rack_;
};
