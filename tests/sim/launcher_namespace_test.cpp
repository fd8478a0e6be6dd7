// The launch's private namespace: inside it every host file of the restart
// and power-off commands is the simulator's answering command, whatever
// program runs it and however it was started, and a restart asked for with
// an emptied environment is recorded too. These cases run the host's own
// command paths, so each runs inside the sandbox's namespace, in which those
// paths are a stub that only logs: were the launcher's namespace missing,
// the stub would leave its mark instead of the host going down.
//
// At its start the test finds out for itself (in a child, the way the
// launcher does) whether this system lets a private mount namespace be
// made. Where it does, every case runs and every launch must say it made
// its namespace; where it does not (a chroot, a container that refuses
// namespaces) every case is skipped, with why, and the test ends with the
// skip code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launch_fixture.h"

namespace {

const std::string kProbe32 = POWER_PROBE32;
const std::string kProbe64 = POWER_PROBE64;

// Empty where a private mount namespace can be made here; else why not.
std::string gNoNamespace;

class NamespaceCheck : public testing::Environment {
public:
    void SetUp() override {
        // The sandbox makes one as the launcher does (a mount namespace of
        // root's own, else one inside a user namespace; "/" a slave mount;
        // the host's commands covered), with a stub that does nothing.
        ProgramRun run = RunProgram({LAUNCH_SANDBOX, "cover=/bin/true", "--", "/bin/true"});
        if (run.exitStatus == kSandboxUnavailable) {
            gNoNamespace = run.err.substr(0, run.err.find('\n'));
            if (gNoNamespace.empty()) gNoNamespace = "no private namespace can be made here";
            return;
        }
        ASSERT_EQ(run.exitStatus, 0) << "the namespace check itself failed: " << run.err;
    }
};

const testing::Environment* const gCheck = testing::AddGlobalTestEnvironment(new NamespaceCheck);

class LaunchNamespaceTest : public LaunchFixture {
protected:
    void SetUp() override {
        if (!gNoNamespace.empty()) GTEST_SKIP() << gNoNamespace;
        struct stat st;
        for (const char* command : {"/sbin/reboot", "/sbin/init"})
            if (stat(command, &st) != 0) GTEST_SKIP() << "this host has no " << command << " to cover";
        LaunchFixture::SetUp();
        ASSERT_EQ(symlink("/sbin/reboot", (dir_ + "/restart").c_str()), 0);
        Executable("host-restart.sh", "#! /sbin/reboot \nexit 0\n");
    }

    // A launch inside the sandbox's namespace, whose host commands log.
    ProgramRun LaunchCovered(const std::vector<std::string>& options, const std::vector<std::string>& program) {
        return Launch(CoverHost(), options, program);
    }

    // What every launch with its namespace shows: it says it made it, and
    // no host command ran.
    void ExpectNamespaceMade() {
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].req, "launch");
        EXPECT_EQ(lines[0].extra["namespace"], "made") << lines[0].text;
    }
};

TEST_F(LaunchNamespaceTest, TheLaunchMakesItsNamespace) {
    ProgramRun run = LaunchCovered({}, {kProbe32, "system", "echo", "ran"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "ran\nstatus=0\n");
    EXPECT_EQ(run.err, "");
    ExpectNamespaceMade();
    EXPECT_EQ(TraceLines().size(), 1u);
}

TEST_F(LaunchNamespaceTest, TheHostsOwnCommandsAreAnswered) {
    struct Row {
        const char* name;
        std::vector<std::string> args;  // the probe's arguments
        int exitStatus;                 // the probe's
        std::string out;                // the probe's standard output
        const char* how;                // as recorded
    } rows[] = {
        {"execl(\"/sbin/reboot\")", {"execl", "/sbin/reboot", "reboot"}, 0, "", "reboot"},
        {"fork + exec of /usr/sbin/reboot", {"fork-execv", "/usr/sbin/reboot", "reboot"}, 0, "status=0\n",
         "reboot"},
        {"system(\"/sbin/reboot\")", {"system", "/sbin/reboot"}, 0, "status=0\n", "reboot"},
        {"system(\"shutdown -r now\")", {"system", "shutdown", "-r", "now"}, 0, "status=0\n", "reboot"},
        {"system(\"systemctl reboot\")", {"system", "systemctl", "reboot"}, 0, "status=0\n", "reboot"},
        {"posix_spawn of /sbin/poweroff", {"spawn", "/sbin/poweroff", "poweroff"}, 0, "status=0\n", "poweroff"},
        {"systemctl with an option before the verb", {"execv", "/bin/systemctl", "systemctl", "--no-block", "halt"},
         0, "", "halt"},
        {"the host's reboot run under another name", {"execv", "/sbin/reboot", "restart-now"}, 0, "", "reboot"},
        {"a link to the host's reboot", {"execv", dir_ + "/restart", "reboot"}, 0, "", "reboot"},
        {"a script naming the host's reboot", {"execv", dir_ + "/host-restart.sh", "x"}, 0, "", "reboot"},
    };
    for (const Row& row : rows) {
        for (const std::string& probe : {kProbe32, kProbe64}) {
            SCOPED_TRACE(std::string(row.name) + " from " + probe);
            std::vector<std::string> program = {probe};
            program.insert(program.end(), row.args.begin(), row.args.end());
            ProgramRun run = LaunchCovered({}, program);
            EXPECT_EQ(run.exitStatus, row.exitStatus) << run.out << run.err;
            EXPECT_EQ(run.out, row.out) << run.err;
            EXPECT_EQ(run.err, "");
            ExpectNamespaceMade();
            EXPECT_EQ(Recorded(), std::vector<std::string>{row.how});
        }
    }
}

TEST_F(LaunchNamespaceTest, ProgramsWithoutThePreloadMeetTheAnswer) {
    // A program that loads no preload library runs the host's file itself,
    // which is the answering command inside the namespace; one that also
    // empties its environment is recorded through the launch's settings.
    struct Case {
        std::vector<std::string> program;
        int reboots;
    } cases[] = {
        {{"/usr/bin/env", "-u", "LD_PRELOAD", kProbe64, "execv", "/sbin/reboot", "reboot"}, 1},
        // Another real file than reboot's on most hosts (systemd's, not
        // systemctl): each host file is covered, however many names share one.
        {{"/usr/bin/env", "-u", "LD_PRELOAD", kProbe64, "execv", "/sbin/init", "init", "6"}, 1},
        {{"/usr/bin/env", "-i", "/sbin/reboot"}, 1},
        {{"/usr/bin/env", "-i", "/usr/sbin/poweroff", "-f"}, 1},
        {{"/usr/bin/env", "-i", "/sbin/shutdown", "-c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program[c.program[1] == "-i" ? 2 : 5]);
        ProgramRun run = LaunchCovered({}, c.program);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ExpectNamespaceMade();
        EXPECT_EQ(Reboots(), c.reboots);
    }
}

TEST_F(LaunchNamespaceTest, WithoutItTheHostsCommandsAreStillAnswered) {
    // With --no-namespace nothing covers the host's files: the launcher's
    // own start of its program and the preload libraries answer them.
    struct Case {
        std::vector<std::string> program;
        std::string out;
        const char* how;      // as recorded; nullptr: nothing is
        std::string command;  // as recorded; or what the answer says
    } cases[] = {
        {{"/sbin/reboot"}, "", "reboot", "/sbin/reboot"},
        {{"/usr/sbin/reboot", "-f"}, "", "reboot", "/usr/sbin/reboot%20-f"},
        {{"/bin/sh", "-c", dir_ + "/host-restart.sh; echo status=$?"}, "status=0\n", "reboot",
         "/sbin/reboot%20" + dir_ + "/host-restart.sh"},
        // The host's file under a name of no command answers as systemctl,
        // which it is on most hosts.
        {{dir_ + "/restart"}, "", nullptr,
         "tidesim: systemctl: the simulated machine answers only systemctl reboot, kexec, poweroff and halt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.back());
        ProgramRun run = LaunchCovered({"--no-namespace"}, c.program);
        EXPECT_FALSE(StandInRan()) << ReadTextFile(Marker());
        EXPECT_EQ(run.out, c.out);
        std::vector<SimTraceLine> lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].extra["namespace"], "off");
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
        EXPECT_EQ(lines[1].extra["how"], c.how);
        EXPECT_EQ(lines[1].extra["command"], c.command);
    }
}

}  // namespace
