// Every way a launched process asks for a restart or power-off lands in the
// simulator: system(), popen(), the exec functions and posix_spawn of
// reboot, shutdown, halt, poweroff and systemctl by name or by path, and the
// reboot() call, from i386 and 64-bit programs alike. Each is recorded in the
// state directory and the trace and answered as the command would answer;
// the host's command never runs. Stand-ins for the host's commands (which
// leave a mark when run) sit first on the search path and under a path of
// their own; the host's own paths are used only once the launch shows them
// covered by the simulator's answering command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim_control.h"
#include "subprocess.h"
#include "text_file.h"

namespace {

const std::string kProbe32 = POWER_PROBE32;
const std::string kProbe64 = POWER_PROBE64;
const std::string kAnswerer = TIDESIM_POWER_COMMAND;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// True when every host file of these commands is the answering command in
// this launch (the launcher's private namespace), so that running one by
// its host path cannot reach the host whatever else fails, and the host has
// them (a minimal root has no /sbin/reboot for a link to name). Otherwise
// `why` says what is missing.
bool HostCommandsCovered(std::string* why) {
    struct stat st;
    if (stat("/sbin/reboot", &st) != 0) {
        *why = "this host has no /sbin/reboot";
        return false;
    }
    for (const char* dir : {"/sbin", "/usr/sbin", "/bin", "/usr/bin"}) {
        for (const char* name : {"reboot", "shutdown", "halt", "poweroff", "systemctl"}) {
            std::string path = std::string(dir) + "/" + name;
            if (stat(path.c_str(), &st) == 0 && !SameFile(path, kAnswerer)) {
                *why = path + " is not covered in this launch";
                return false;
            }
        }
    }
    return true;
}

struct Row {
    const char* name;
    bool hostPath;                  // runs a host path: only where covered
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
        ASSERT_EQ(symlink("/sbin/reboot", (dir_ + "/restart").c_str()), 0);
        // Scripts whose "#!" line names a restart command.
        Script(stubs_ + "/restart.sh", "#!" + stubs_ + "/reboot\nexit 0\n");
        Script(dir_ + "/host-restart.sh", "#!/sbin/reboot\nexit 0\n");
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

    // Runs each row with each probe; returns what was left out: a host's
    // command that the launch has not shown covered is never run.
    std::string CheckAll(const std::vector<Row>& rows, const std::vector<std::string>& probes) {
        std::string uncovered, skipped;
        bool covered = HostCommandsCovered(&uncovered);
        for (const Row& row : rows) {
            if (row.hostPath && !covered) {
                skipped += std::string(skipped.empty() ? "" : ", ") + row.name;
                continue;
            }
            for (const std::string& probe : probes) {
                SCOPED_TRACE(std::string(row.name) + " from " + probe);
                Check(probe, row);
            }
        }
        if (!skipped.empty()) skipped = uncovered + ": not run: " + skipped;
        return skipped;
    }

    std::string dir_;
    std::string stubs_;
};

TEST_F(PowerTest, RestartCommandsByNameOrStandInPathAreAnswered) {
    std::string skipped = CheckAll({
                 {"system(\"reboot\")", false, {"system", "reboot"}, 0, "status=0\n", "reboot"},
                 {"system(\" reboot \")", false, {"system", " reboot "}, 0, "status=0\n", "reboot"},
                 {"system(\"reboot now\")", false, {"system", "reboot", "now"}, 0, "status=0\n", "reboot"},
                 {"execlp(\"reboot\")", false, {"execlp", "reboot", "reboot"}, 0, "", "reboot"},
                 {"execvp(\"shutdown\") -r now", false, {"execvp", "shutdown", "shutdown", "-r", "now"}, 0, "",
                  "reboot"},
                 {"execv of a stand-in path", false, {"execv", "DIR/stubs/reboot", "reboot"}, 0, "", "reboot"},
                 {"execle of a stand-in path", false, {"execle", "DIR/stubs/halt", "halt"}, 0, "", "halt"},
                 {"posix_spawn of a stand-in path", false, {"spawn", "DIR/stubs/poweroff", "poweroff"}, 0,
                  "status=0\n", "poweroff"},
                 {"posix_spawnp(\"halt\") -p", false, {"spawnp", "halt", "halt", "-p"}, 0, "status=0\n",
                  "poweroff"},
                 {"fork + exec of a stand-in path", false, {"fork-execv", "DIR/stubs/reboot", "reboot"}, 0,
                  "status=0\n", "reboot"},
                 {"popen(\"shutdown -h now\")", false, {"popen", "shutdown", "-h", "now"}, 0, "status=0\n",
                  "poweroff"},
                 {"system of a shell line", false, {"system", "sync;", "reboot", "&&", "echo", "after"}, 0,
                  "after\nstatus=0\n", "reboot"},
                 {"reboot()", false, {"reboot"}, 0, "", "reboot"},
                 {"execv of a script naming a stand-in", false, {"execv", "DIR/stubs/restart.sh", "restart.sh"}, 0,
                  "", "reboot"},
                 {"execvp of such a script", false, {"execvp", "restart.sh", "restart.sh"}, 0, "", "reboot"},
                 {"posix_spawnp of such a script", false, {"spawnp", "restart.sh", "restart.sh"}, 0,
                  "status=0\n", "reboot"},
                 {"system of such a script", false, {"system", "DIR/stubs/restart.sh"}, 0, "status=0\n",
                  "reboot"},
             },
             {kProbe32, kProbe64});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(PowerTest, TheHostsOwnCommandsAreAnswered) {
    std::string skipped = CheckAll({
                 {"execl(\"/sbin/reboot\")", true, {"execl", "/sbin/reboot", "reboot"}, 0, "", "reboot"},
                 {"fork + exec of /usr/sbin/reboot", true, {"fork-execv", "/usr/sbin/reboot", "reboot"}, 0,
                  "status=0\n", "reboot"},
                 {"system(\"/sbin/reboot\")", true, {"system", "/sbin/reboot"}, 0, "status=0\n", "reboot"},
                 {"system(\"shutdown -r now\")", true, {"system", "shutdown", "-r", "now"}, 0, "status=0\n",
                  "reboot"},
                 {"system(\"systemctl reboot\")", true, {"system", "systemctl", "reboot"}, 0, "status=0\n",
                  "reboot"},
                 {"posix_spawn of /sbin/poweroff", true, {"spawn", "/sbin/poweroff", "poweroff"}, 0,
                  "status=0\n", "poweroff"},
                 {"systemctl with an option before the verb", true,
                  {"execv", "/bin/systemctl", "systemctl", "--no-block", "halt"}, 0, "", "halt"},
                 {"the host's reboot run under another name", true, {"execv", "/sbin/reboot", "restart-now"},
                  0, "", "reboot"},
                 {"a link to the host's reboot", true, {"execv", "DIR/restart", "reboot"}, 0, "", "reboot"},
                 {"a script naming the host's reboot", true, {"execv", "DIR/host-restart.sh", "x"}, 0, "",
                  "reboot"},
             },
             {kProbe32, kProbe64});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(PowerTest, WhatIsNotARestartIsAnsweredWithoutOne) {
    std::string skipped = CheckAll({
                 {"shutdown -c", false, {"system", "shutdown", "-c"}, 0, "status=0\n", nullptr},
                 {"reboot --wtmp-only", false, {"execlp", "reboot", "reboot", "-w"}, 0, "", nullptr},
                 {"systemctl status", false, {"spawnp", "systemctl", "systemctl", "status"}, 0, "status=1\n",
                  nullptr},
                 {"a bad option", false, {"system", "halt", "--bogus"}, 0, "status=1\n", nullptr},
             },
             {kProbe32, kProbe64});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(PowerTest, WithoutThePreloadTheLaunchStillAnswers) {
    // A program that does not load the simulator (here: started without
    // LD_PRELOAD) meets the answering command first on the search path, and
    // at the host's own paths.
    std::string uncovered;
    bool covered = HostCommandsCovered(&uncovered);
    struct Case {
        std::vector<std::string> args;
        bool hostPath;
    } cases[] = {
        {{"execvp", "reboot", "reboot"}, false},
        {{"system", "poweroff"}, false},
        {{"execv", "/sbin/reboot", "reboot"}, true},
    };
    size_t ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        if (c.hostPath && !covered) continue;
        ++ran;
        std::vector<std::string> argv = {kProbe64};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int before = SimRebootCount();
        ProgramRun run = RunProgram(argv, {"TIDESIM_TRACE=" + Trace()}, {"LD_PRELOAD"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(SimRebootCount(), before + 1);
    }
    EXPECT_EQ(Recorded().size(), ran);
    if (!covered) GTEST_SKIP() << uncovered << ": the host path was not run";
}

TEST_F(PowerTest, ARestartFromAnEmptiedEnvironmentIsRecorded) {
    // Without the launch's settings in its environment the answering
    // command finds them where the launch's namespace keeps them; a launch
    // without the namespace (a chroot, a container) has no such place.
    struct stat st;
    if (stat(TIDESIM_LAUNCH_SETTINGS, &st) != 0)
        GTEST_SKIP() << "this launch has no private namespace: " << TIDESIM_LAUNCH_SETTINGS << " is missing";
    std::string uncovered;
    if (!HostCommandsCovered(&uncovered))
        GTEST_SKIP() << uncovered << ": the host path was not run";
    struct Case {
        std::vector<std::string> command;
        int reboots;
    } cases[] = {
        {{"/sbin/reboot"}, 1},
        {{"/usr/sbin/poweroff", "-f"}, 1},
        {{"/sbin/shutdown", "-c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0]);
        std::vector<std::string> argv = {"/usr/bin/env", "-i"};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        int before = SimRebootCount();
        ProgramRun run = RunProgram(argv);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(SimRebootCount(), before + c.reboots);
    }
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
