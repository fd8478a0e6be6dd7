// What keeps the host's restart and power-off away from a launch, with its
// private namespace and where none can be made (a chroot, a container that
// refuses namespaces, a kernel without system-call filters): the launch goes
// on with the guards that remain and its trace says which it has. The
// sandbox (launch_sandbox.c) makes those machines here: it refuses
// namespaces or filters as their kernels do, or covers the host's restart
// commands with a stub that only logs. The host's own command paths are run
// only in launcher_namespace_test.cpp, where that stub covers them.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "launch_fixture.h"

namespace {

const std::string kProbe32 = POWER_PROBE32;
const std::string kProbe64 = POWER_PROBE64;

using LaunchGuardTest = LaunchFixture;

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
    // every other start.
    struct Case {
        std::vector<std::string> program;
        const char* how;      // as recorded
        std::string command;  // as recorded
    } cases[] = {
        {{Stubs() + "/reboot"}, "reboot", Stubs() + "/reboot"},
        {{Stubs() + "/reboot", "-f"}, "reboot", Stubs() + "/reboot%20-f"},
        {{Stubs() + "/poweroff"}, "poweroff", Stubs() + "/poweroff"},
        {{"halt"}, "halt", "halt"},
        {{dir_ + "/restart.sh"}, "reboot", Stubs() + "/reboot%20" + dir_ + "/restart.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program[0]);
        ProgramRun run = Launch("", {"--no-namespace"}, c.program);
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Reboots(), 1);
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_EQ(lines.size(), 2u) << ReadTextFile(Trace());
        EXPECT_EQ(lines[1].req, "reboot");
        EXPECT_EQ(lines[1].extra["how"], c.how);
        EXPECT_EQ(lines[1].extra["command"], c.command);
    }
}

TEST_F(LaunchGuardTest, AScriptNamingARestartCommandIsAnswered) {
    // The kernel runs a script's "#!" interpreter with the script's path as
    // its argument: "reboot SCRIPT" restarts (the argument goes to the
    // kernel), "reboot SCRIPT1 SCRIPT2" of a script run by a script is one
    // argument too many, as the host's reboot would say.
    Executable("outer.sh", "#!" + dir_ + "/restart.sh\nexit 0\n");
    Executable("plain.sh", "#!/bin/sh\necho plain \"$@\"\n");
    struct Case {
        const char* name;
        std::vector<std::string> program;
        std::string out;
        int reboots;
    } cases[] = {
        {"started by an i386 program", {kProbe32, "execv", dir_ + "/restart.sh", "x"}, "", 1},
        {"started by a 64-bit program", {kProbe64, "execv", dir_ + "/restart.sh", "x"}, "", 1},
        {"spawned", {kProbe32, "spawn", dir_ + "/restart.sh", "x"}, "status=0\n", 1},
        {"started from a shell", {"/bin/sh", "-c", dir_ + "/restart.sh; echo status=$?"}, "status=0\n", 1},
        {"found on the search path",
         {"/usr/bin/env", "PATH=" + dir_ + ":/usr/bin:/bin", kProbe64, "execvp", "restart.sh", "x"}, "", 1},
        {"run by a script", {"/bin/sh", "-c", dir_ + "/outer.sh; echo status=$?"}, "status=1\n", 0},
        {"any other script", {kProbe64, "execv", dir_ + "/plain.sh", "x", "a"}, "plain a\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = Launch("", {"--no-namespace"}, c.program);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        EXPECT_EQ(Reboots(), c.reboots);
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().req, c.reboots > 0 ? "reboot" : "launch") << lines.back().text;
    }
}

TEST_F(LaunchGuardTest, SignalsToInitAndToEveryProcessAreRefused) {
    // Init restarts or powers off on some signals (SIGINT is ctrl-alt-del on
    // systemd, busybox's reboot sends SIGTERM), and -1 reaches every process
    // of the host: both are refused in every launch, with its namespace or
    // without. Signals to the program itself, its process group and its
    // children pass. Only signal 0, which delivers nothing, is sent to PID 1
    // and to -1; the child gets SIGTERM and ends by it.
    const std::string eperm = "errno=" + std::to_string(EPERM);
    struct Target {
        const char* name;
        std::string out;
    } targets[] = {
        {"init", eperm},
        {"all", eperm},
        {"self", "errno=0"},
        {"group", "errno=0"},
        {"child", "errno=0 status=" + std::to_string(128 + SIGTERM)},
    };
    // One shell runs every probe, so that each launch is checked whole.
    std::string script, expected;
    for (const std::string& probe : {kProbe32, kProbe64}) {
        for (const char* call : {"kill", "tkill", "tgkill", "sigqueue", "tgsigqueue", "pidfd_open"}) {
            for (const Target& t : targets) {
                if (std::string(t.name) == "group" && std::string(call) != "kill") continue;
                std::string out = t.out;
                if (std::string(call) == "pidfd_open" && std::string(t.name) == "child")
                    out = "errno=0 status=" + std::to_string(128 + SIGKILL);  // opens, sends nothing
                std::string label = probe.substr(probe.size() - 2) + " " + call + " " + t.name;
                script += "echo \"" + label + " $(" + probe + " signal " + call + " " + t.name + ")\"\n";
                expected += label + " " + out + "\n";
            }
        }
    }
    script += "kill -0 1; echo \"sh kill -0 1: $?\"\nkill -0 -1; echo \"sh kill -0 -1: $?\"\n";
    expected += "sh kill -0 1: 1\nsh kill -0 -1: 1\n";
    struct Mode {
        std::string modes;
        std::vector<std::string> options;
    } modes[] = {
        {"", {}},                                 // the namespace made, or unavailable here
        {"refuse-namespaces", {}},                // unavailable
        {"", {"--no-namespace"}},                 // off
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.modes + (m.options.empty() ? "" : " " + m.options[0]));
        ProgramRun run = Launch(m.modes, m.options, {"/bin/sh", "-c", script});
        if (run.exitStatus == kSandboxUnavailable) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_NE(run.err.find("Operation not permitted"), std::string::npos) << run.err;
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].extra["filter"], "on") << lines[0].text;
    }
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
