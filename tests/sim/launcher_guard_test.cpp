// What keeps the host's restart and power-off away from a launch, with its
// private namespace and where none can be made (a chroot, a container that
// refuses namespaces, a kernel without system-call filters): the launch goes
// on with the guards that remain and its trace says which it has. The
// sandbox (launch_sandbox.c) makes those machines here: it refuses
// namespaces or filters as their kernels do, or covers the host's restart
// commands with a stub that only logs. Commands that would reach the host
// are only ever run where that stub covers them; the stand-ins named after
// the commands log in the same way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "sim_control.h"
#include "subprocess.h"
#include "text_file.h"

namespace {

const std::string kLauncher = TIDESIM_LAUNCHER;
const std::string kSandbox = LAUNCH_SANDBOX;
const std::string kProbe32 = POWER_PROBE32;
const std::string kProbe64 = POWER_PROBE64;
constexpr int kSandboxUnavailable = 77;


class LaunchGuardTest : public testing::Test {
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
        ASSERT_EQ(symlink("/sbin/reboot", (dir_ + "/restart").c_str()), 0);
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
    std::string CoverHost() const { return "cover=" + Stubs() + "/reboot"; }

    // One launch on the test's rack with a fresh state and trace, in the
    // sandbox `modes` ("" = none), the stand-ins first on the search path.
    ProgramRun Launch(const std::string& modes, const std::vector<std::string>& options,
                      const std::vector<std::string>& program, const std::string& launcher = kLauncher) {
        RunProgram({"rm", "-rf", dir_ + "/state", Trace(), Marker()});
        std::vector<std::string> args;
        if (!modes.empty()) args = {kSandbox, modes, "--"};
        args.insert(args.end(), {launcher, "--rack", rack_, "--state", dir_ + "/state", "--trace", Trace()});
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), program.begin(), program.end());
        return RunProgram(args, {"PATH=" + Stubs() + ":" + getenv("PATH")},
                          {"LD_PRELOAD", "TIDESIM_RACK", "TIDESIM_STATE", "TIDESIM_SPEED", "TIDESIM_CLOCK",
                           "TIDESIM_CLOCK_FD", "TIDESIM_TRACE", "TIDESIM_TRACE_RAW"});
    }

    std::vector<SimTraceLine> TraceLines() const { return ParseSimTrace(ReadTextFile(Trace())); }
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

TEST_F(LaunchGuardTest, TheTraceSaysWhichGuardsTheLaunchHas) {
    // Where the namespace or the filter cannot be made the program still
    // runs, its output untouched; the launch's first trace line names what
    // it has.
    struct Case {
        std::string modes;
        std::vector<std::string> options;
        const char* privateNamespace;
        const char* filter;
    } cases[] = {
        {"", {"--no-namespace"}, "off", "on"},
        {"refuse-namespaces", {}, "unavailable", "on"},
        {"refuse-namespaces", {"--no-namespace"}, "off", "on"},
        {"refuse-filters", {"--no-namespace"}, "off", "unavailable"},
        {"refuse-namespaces,refuse-filters", {}, "unavailable", "unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes + " " + (c.options.empty() ? "" : c.options[0]));
        ProgramRun run = Launch(c.modes, c.options, {kProbe32, "system", "echo", "ran"});
        if (run.exitStatus == kSandboxUnavailable) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "ran\nstatus=0\n");
        EXPECT_EQ(run.err, "");
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_EQ(lines.size(), 1u) << ReadTextFile(Trace());
        EXPECT_EQ(lines[0].req, "launch");
        EXPECT_EQ(lines[0].extra["namespace"], c.privateNamespace);
        EXPECT_EQ(lines[0].extra["filter"], c.filter);
        EXPECT_EQ(lines[0].extra["preload"], "on");
        EXPECT_EQ(lines[0].extra["path"], "on");
    }
    // Where nothing is refused the namespace is made, or this machine lets
    // none be made (a chroot): the trace says which.
    ProgramRun run = Launch("", {}, {kProbe32, "system", "true"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<SimTraceLine> lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].extra["namespace"] == "made" || lines[0].extra["namespace"] == "unavailable")
        << lines[0].text;
}

TEST_F(LaunchGuardTest, WithoutTheNamespaceEveryOtherGuardHolds) {
    struct Case {
        const char* guard;
        std::vector<std::string> program;
        std::string out;
        bool recorded;
    } cases[] = {
        {"the preload library (i386)", {kProbe32, "execv", Stubs() + "/reboot", "reboot"}, "", true},
        {"the preload library (64-bit)", {kProbe64, "spawn", Stubs() + "/reboot", "reboot"}, "status=0\n",
         true},
        {"the guard links on the search path",
         {"/usr/bin/env", "-u", "LD_PRELOAD", "/bin/sh", "-c", "reboot; echo status=$?"}, "status=0\n", true},
        {"the refused reboot system call (i386)", {kProbe32, "reboot-call"},
         "errno=" + std::to_string(EPERM) + "\n", false},
        {"the refused reboot system call (64-bit)", {kProbe64, "reboot-call"},
         "errno=" + std::to_string(EPERM) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        ProgramRun run = Launch("refuse-namespaces", {}, c.program);
        if (run.exitStatus == kSandboxUnavailable) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].extra["namespace"], "unavailable");
        EXPECT_EQ(Reboots(), c.recorded ? 1 : 0);
        EXPECT_EQ(lines.back().req, c.recorded ? "reboot" : "launch") << lines.back().text;
    }
}

TEST_F(LaunchGuardTest, ARestartCommandGivenAsTheProgramIsAnswered) {
    // Without the namespace nothing covers the host's command: the launcher's
    // own start of its program answers it, as the preload libraries answer
    // every other start. The host's paths are run only where the sandbox
    // covers them with the logging stub.
    Executable("restart.sh", "#!" + Stubs() + "/reboot\nexit 0\n");
    struct Case {
        bool coverHost;
        std::vector<std::string> program;
        const char* how;      // as recorded; nullptr: nothing is
        std::string command;  // as recorded; or what the answer says
    } cases[] = {
        {false, {Stubs() + "/reboot"}, "reboot", Stubs() + "/reboot"},
        {false, {Stubs() + "/reboot", "-f"}, "reboot", Stubs() + "/reboot%20-f"},
        {false, {Stubs() + "/poweroff"}, "poweroff", Stubs() + "/poweroff"},
        {false, {"halt"}, "halt", "halt"},
        {false, {dir_ + "/restart.sh"}, "reboot", Stubs() + "/reboot%20" + dir_ + "/restart.sh"},
        {true, {"/sbin/reboot"}, "reboot", "/sbin/reboot"},
        {true, {"/usr/sbin/reboot", "-f"}, "reboot", "/usr/sbin/reboot%20-f"},
        // The host's file under a name of no command answers as systemctl,
        // which it is on most hosts.
        {true, {dir_ + "/restart"}, nullptr,
         "tidesim: systemctl: the simulated machine answers only systemctl reboot, kexec, poweroff and halt\n"},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program[0]);
        ProgramRun run = Launch(c.coverHost ? CoverHost() : "", {"--no-namespace"}, c.program);
        if (run.exitStatus == kSandboxUnavailable) {
            skipped += " " + c.program[0];
            continue;
        }
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        EXPECT_EQ(run.out, "");
        std::vector<SimTraceLine> lines = TraceLines();
        if (c.how == nullptr) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, c.command);
            EXPECT_EQ(Reboots(), 0);
            EXPECT_EQ(lines.size(), 1u) << ReadTextFile(Trace());
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Reboots(), 1);
        ASSERT_EQ(lines.size(), 2u) << ReadTextFile(Trace());
        EXPECT_EQ(lines[1].req, "reboot");
        EXPECT_EQ(lines[1].extra["how"], c.how);
        EXPECT_EQ(lines[1].extra["command"], c.command);
    }
    if (!skipped.empty()) GTEST_SKIP() << "no sandbox to cover the host's commands here: not run:" << skipped;
}

TEST_F(LaunchGuardTest, AScriptNamingARestartCommandIsAnswered) {
    // The kernel runs a script's "#!" interpreter with the script's path as
    // its argument: "reboot SCRIPT" restarts (the argument goes to the
    // kernel), "reboot SCRIPT1 SCRIPT2" of a script run by a script is one
    // argument too many, as the host's reboot would say.
    Executable("restart.sh", "#!" + Stubs() + "/reboot\nexit 0\n");
    Executable("restart-host.sh", "#! /sbin/reboot \nexit 0\n");
    Executable("outer.sh", "#!" + dir_ + "/restart.sh\nexit 0\n");
    Executable("plain.sh", "#!/bin/sh\necho plain \"$@\"\n");
    struct Case {
        const char* name;
        bool coverHost;
        std::vector<std::string> program;
        std::string out;
        int reboots;
    } cases[] = {
        {"started by an i386 program", false, {kProbe32, "execv", dir_ + "/restart.sh", "x"}, "", 1},
        {"started by a 64-bit program", false, {kProbe64, "execv", dir_ + "/restart.sh", "x"}, "", 1},
        {"spawned", false, {kProbe32, "spawn", dir_ + "/restart.sh", "x"}, "status=0\n", 1},
        {"started from a shell", false, {"/bin/sh", "-c", dir_ + "/restart.sh; echo status=$?"}, "status=0\n", 1},
        {"found on the search path", false,
         {"/usr/bin/env", "PATH=" + dir_ + ":/usr/bin:/bin", kProbe64, "execvp", "restart.sh", "x"}, "", 1},
        {"run by a script", false, {"/bin/sh", "-c", dir_ + "/outer.sh; echo status=$?"}, "status=1\n", 0},
        {"naming the host's reboot", true, {"/bin/sh", "-c", dir_ + "/restart-host.sh; echo status=$?"},
         "status=0\n", 1},
        {"any other script", false, {kProbe64, "execv", dir_ + "/plain.sh", "x", "a"}, "plain a\n", 0},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = Launch(c.coverHost ? CoverHost() : "", {"--no-namespace"}, c.program);
        if (run.exitStatus == kSandboxUnavailable) {
            skipped += std::string(" ") + c.name;
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        EXPECT_EQ(Reboots(), c.reboots);
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().req, c.reboots > 0 ? "reboot" : "launch") << lines.back().text;
    }
    if (!skipped.empty()) GTEST_SKIP() << "no sandbox to cover the host's commands here: not run:" << skipped;
}

TEST_F(LaunchGuardTest, AMissingAnsweringCommandStopsTheLaunch) {
    // Its guard links would lead nowhere, and a plain "reboot" on to the
    // host's command.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--no-namespace"}}) {
        SCOPED_TRACE(options.empty() ? "with the namespace" : "without");
        ProgramRun run = Launch("", options, {"/bin/sh", "-c", "echo ran; reboot"}, TIDESIM_NO_ANSWERER);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("tidesim: answering command ") + TIDESIM_NO_ANSWERER_COMMAND +
                               ": No such file or directory\n");
        EXPECT_FALSE(StandInRan());
    }
}

}  // namespace
