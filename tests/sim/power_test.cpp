// Every way a launched process asks for a restart or power-off lands in the
// simulator: system(), popen(), the exec functions and posix_spawn of
// reboot, shutdown, halt, poweroff and systemctl by name or by path, and the
// reboot() call, from i386 and 64-bit programs alike. Each is recorded in the
// state directory and the trace and answered as the command would answer;
// the host's command never runs. Stand-ins for the host's commands (which
// leave a mark when run) sit first on the search path and under a path of
// their own. The host's own command paths are run in
// launcher_namespace_test.cpp, inside a namespace in which they only log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_control.h"
#include "subprocess.h"
#include "text_file.h"

namespace {

const std::string kProbe32 = POWER_PROBE32;
const std::string kProbe64 = POWER_PROBE64;

struct Row {
    const char* name;
    std::vector<std::string> args;  // the probe's arguments; DIR = the test's folder
    int exitStatus;                 // the probe's
    std::string out;                // the probe's standard output
    const char* how;                // the recorded kind, nullptr = nothing recorded
};

class PowerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim: refusing to run a host's reboot";
        char dir[] = "/tmp/tidesim-power-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        stubs_ = dir_ + "/stubs";
        ASSERT_EQ(mkdir(stubs_.c_str(), 0755), 0);
        for (const char* name : {"reboot", "shutdown", "halt", "poweroff", "systemctl"}) {
            std::string stub = stubs_ + "/" + name;
            std::ofstream(stub) << "#!/bin/sh\necho \"$0 $*\" >> " << Marker() << "\nexit 42\n";
            ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
        }
        // A script whose "#!" line names a restart command.
        Script(stubs_ + "/restart.sh", "#!" + stubs_ + "/reboot\nexit 0\n");
    }
    void Script(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    void TearDown() override { RunProgram({"rm", "-rf", dir_}); }

    std::string Marker() const { return dir_ + "/host-command-ran"; }
    std::string Trace() const { return dir_ + "/trace.txt"; }

    // The recorded kinds in the trace, in order.
    std::vector<std::string> Recorded() {
        std::vector<std::string> kinds;
        for (const SimTraceLine& line : ParseSimTrace(ReadTextFile(Trace())))
            if (line.req == "reboot") kinds.push_back(line.extra.at("how"));
        return kinds;
    }

    void Check(const std::string& probe, const Row& row) {
        std::vector<std::string> argv = {probe};
        for (const std::string& a : row.args) {
            std::string arg = a;
            size_t at = arg.find("DIR");
            if (at != std::string::npos) arg.replace(at, 3, dir_);
            argv.push_back(arg);
        }
        int before = SimRebootCount();
        size_t lines = Recorded().size();
        ProgramRun run = RunProgram(argv, {"TIDESIM_TRACE=" + Trace(),
                                           "PATH=" + stubs_ + ":" + getenv("PATH")});
        EXPECT_EQ(run.exitStatus, row.exitStatus) << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        struct stat st;
        EXPECT_NE(stat(Marker().c_str(), &st), 0) << "a stand-in for the host's command ran";
        std::vector<std::string> kinds = Recorded();
        if (row.how != nullptr) {
            EXPECT_EQ(SimRebootCount(), before + 1);
            ASSERT_EQ(kinds.size(), lines + 1) << run.err;
            EXPECT_EQ(kinds.back(), row.how);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(SimRebootCount(), before);
            EXPECT_EQ(kinds.size(), lines);
        }
    }

    void CheckAll(const std::vector<Row>& rows, const std::vector<std::string>& probes) {
        for (const Row& row : rows) {
            for (const std::string& probe : probes) {
                SCOPED_TRACE(std::string(row.name) + " from " + probe);
                Check(probe, row);
            }
        }
    }

    std::string dir_;
    std::string stubs_;
};

TEST_F(PowerTest, RestartCommandsByNameOrStandInPathAreAnswered) {
    CheckAll({
                 {"system(\"reboot\")", {"system", "reboot"}, 0, "status=0\n", "reboot"},
                 {"system(\" reboot \")", {"system", " reboot "}, 0, "status=0\n", "reboot"},
                 {"system(\"reboot now\")", {"system", "reboot", "now"}, 0, "status=0\n", "reboot"},
                 {"execlp(\"reboot\")", {"execlp", "reboot", "reboot"}, 0, "", "reboot"},
                 {"execvp(\"shutdown\") -r now", {"execvp", "shutdown", "shutdown", "-r", "now"}, 0, "",
                  "reboot"},
                 {"execv of a stand-in path", {"execv", "DIR/stubs/reboot", "reboot"}, 0, "", "reboot"},
                 {"execle of a stand-in path", {"execle", "DIR/stubs/halt", "halt"}, 0, "", "halt"},
                 {"posix_spawn of a stand-in path", {"spawn", "DIR/stubs/poweroff", "poweroff"}, 0,
                  "status=0\n", "poweroff"},
                 {"posix_spawnp(\"halt\") -p", {"spawnp", "halt", "halt", "-p"}, 0, "status=0\n",
                  "poweroff"},
                 {"fork + exec of a stand-in path", {"fork-execv", "DIR/stubs/reboot", "reboot"}, 0,
                  "status=0\n", "reboot"},
                 {"popen(\"shutdown -h now\")", {"popen", "shutdown", "-h", "now"}, 0, "status=0\n",
                  "poweroff"},
                 {"system of a shell line", {"system", "sync;", "reboot", "&&", "echo", "after"}, 0,
                  "after\nstatus=0\n", "reboot"},
                 {"reboot()", {"reboot"}, 0, "", "reboot"},
                 {"execv of a script naming a stand-in", {"execv", "DIR/stubs/restart.sh", "restart.sh"}, 0,
                  "", "reboot"},
                 {"execvp of such a script", {"execvp", "restart.sh", "restart.sh"}, 0, "", "reboot"},
                 {"posix_spawnp of such a script", {"spawnp", "restart.sh", "restart.sh"}, 0,
                  "status=0\n", "reboot"},
                 {"system of such a script", {"system", "DIR/stubs/restart.sh"}, 0, "status=0\n",
                  "reboot"},
             },
             {kProbe32, kProbe64});
}

TEST_F(PowerTest, WhatIsNotARestartIsAnsweredWithoutOne) {
    CheckAll({
                 {"shutdown -c", {"system", "shutdown", "-c"}, 0, "status=0\n", nullptr},
                 {"reboot --wtmp-only", {"execlp", "reboot", "reboot", "-w"}, 0, "", nullptr},
                 {"systemctl status", {"spawnp", "systemctl", "systemctl", "status"}, 0, "status=1\n",
                  nullptr},
                 {"a bad option", {"system", "halt", "--bogus"}, 0, "status=1\n", nullptr},
             },
             {kProbe32, kProbe64});
}

TEST_F(PowerTest, WithoutThePreloadTheLaunchStillAnswers) {
    // A program that does not load the simulator (here: started without
    // LD_PRELOAD) meets the answering command first on the search path.
    const std::vector<std::string> cases[] = {{"execvp", "reboot", "reboot"}, {"system", "poweroff"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> argv = {kProbe64};
        argv.insert(argv.end(), args.begin(), args.end());
        int before = SimRebootCount();
        ProgramRun run = RunProgram(argv, {"TIDESIM_TRACE=" + Trace()}, {"LD_PRELOAD"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(SimRebootCount(), before + 1);
    }
    EXPECT_EQ(Recorded().size(), std::size(cases));
}

TEST_F(PowerTest, TheRebootSystemCallIsRefusedToEveryProcess) {
    for (const std::string& probe : {kProbe32, kProbe64}) {
        SCOPED_TRACE(probe);
        ProgramRun run = RunProgram({probe, "reboot-call"});
        EXPECT_EQ(run.out, "errno=" + std::to_string(EPERM) + "\n");
    }
}

TEST_F(PowerTest, OtherProgramsStillRun) {
    for (const std::string& probe : {kProbe32, kProbe64}) {
        SCOPED_TRACE(probe);
        int before = SimRebootCount();
        EXPECT_EQ(RunProgram({probe, "system", "echo", "rebooted"}).out, "rebooted\nstatus=0\n");
        EXPECT_EQ(RunProgram({probe, "spawnp", "sh", "sh", "-c", "exit 3"}).out, "status=3\n");
        ProgramRun run = RunProgram({probe, "execv", "/bin/echo", "reboot", "now"});
        EXPECT_EQ(run.out, "now\n") << "echo is not a reboot, whatever its argv[0]";
        EXPECT_EQ(SimRebootCount(), before);
    }
}

}  // namespace
