// The launcher run as an operator runs it: options, rack checking, the
// environment it hands to the program, preloading and the exit status.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "launch_sandbox.h"
#include "subprocess.h"
#include "text_file.h"

namespace {

// Each constant comes from a build-time definition; kSandboxUnavailable is the sandbox's exit
// status when it cannot set up what was asked, and any test that gets it skips.
const std::string kLauncher = TIDE_SIM_LAUNCHER;
const std::string kProbe = TIDESIM_PROBE;
const std::string kDefaultRack = TIDESIM_DEFAULT_RACK;
const std::string kSandbox = LAUNCH_SANDBOX;
constexpr int kSandboxUnavailable = LAUNCH_SANDBOX_UNAVAILABLE;

// Each test gets a fresh temporary directory with a rack file in it, and its working directory is
// put back afterwards, since some tests change it.
class LauncherTest : public testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown and the state-directory cases can come back here after a chdir.
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        char dir[] = "/tmp/tidesim-launcher-XXXXXX";
        // mkdtemp fills in the XXXXXX of dir in place, so dir then names the directory it made.
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // Two controllers, so a find on this rack counts 2; freshState makes each launch start
        // from the rack, which the reboot test needs for a count of 1 in both its cases.
        rack_ = Write("rack.json", R"({"freshState": true, "controllers": [{"devID": "0x43"}, {"devID": "0x43"}]})");
    }
    void TearDown() override {
        // Leave the directory before removing it, and restore the test's own for the next test.
        EXPECT_EQ(chdir(cwd_), 0);
        RunProgram({"rm", "-rf", dir_});
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(path) << text;
        return path;
    }

    // The launcher as the test's own children see it: without the simulator
    // of an outer launch in the environment.
    ProgramRun Launch(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), kLauncher);
        // The third argument names the variables an outer launch would have set, so a test run
        // under the launcher does not pass them on to the launcher it starts.
        return RunProgram(args, env, kOuterVariables);
    }

    const std::vector<std::string> kOuterVariables = {"LD_PRELOAD", "TIDESIM_RACK", "TIDESIM_STATE",
                                                      "TIDESIM_SPEED", "TIDESIM_CLOCK",
                                                      "TIDESIM_TRACE", "TIDESIM_TRACE_RAW"};
    // A working directory longer than this makes getcwd fail, and SetUp with it.
    char cwd_[4096];
    std::string dir_;
    std::string rack_;
};

// Splits at newlines: a trailing newline adds no empty line, a last line without one still counts,
// and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives what follows NAME= on the first line starting with it, so "TIDESIM_SPEED=20" gives "20";
// "(missing)" when no line matches, unlike the probe's own "(unset)".
std::string Value(const std::string& out, const std::string& name) {
    for (const auto& line : Lines(out))
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return "(missing)";
}

TEST_F(LauncherTest, BadRackFileStopsTheLaunchWithOneLineAndStatus2) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: the file does not exist
    } cases[] = {
        {"missing.json", nullptr},
        {"empty.json", ""},
        {"notjson.json", "{controllers: [ }"},
        {"array.json", "[1, 2]"},
        {"nocontrollers.json", R"({"seed": 3})"},
        {"unknownkey.json", R"({"controllers": [{"devID": 67, "plugg": "DB25"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without text names a path in dir_ that is never written.
        std::string path = c.file != nullptr ? Write(c.name, c.file) : dir_ + "/" + c.name;
        ProgramRun run = Launch({"--rack", path, "--state", dir_ + "/state", "--", kProbe, "open"});
        EXPECT_EQ(run.exitStatus, 2) << "a launch error, not the program's own status 1";
        EXPECT_EQ(run.out, "") << "the program must not run";
        auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("tidesim: rack " + path + ": ", 0), 0u) << lines[0];
        EXPECT_GT(lines[0].size(), ("tidesim: rack " + path + ": ").size()) << "no reason given";
    }
}

TEST_F(LauncherTest, AStateDirectoryThatCannotBeMadeOrWrittenStopsTheLaunch) {
    std::string file = Write("file", "x");
    std::string locked = dir_ + "/locked";
    // Mode 0555 leaves no write permission, so making a state directory inside it fails, and so
    // does using it as the state directory.
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    struct Case {
        std::string state;
        std::string cwd;  // "" = the test's own
        std::string line;
    } cases[] = {
        {file, "", "tidesim: state directory " + file + ": not a directory"},
        {file + "/state", "", "tidesim: state directory " + file + "/state: Not a directory"},
        // Relative to the root directory: one slash.
        {"proc/tidesim-state", "/", "tidesim: state directory /proc/tidesim-state: No such file or directory"},
        {locked + "/state", "", "tidesim: state directory " + locked + "/state: Permission denied"},
        {locked, "", "tidesim: state directory " + locked + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The relative case runs from "/"; the launcher resolves it there to
        // "/proc/tidesim-state", and its message shows one slash, not two.
        if (!c.cwd.empty()) {
            ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        }
        std::vector<std::string> args = {kLauncher, "--rack", rack_, "--state", c.state, "--", kProbe, "exit=0"};
        // Root may write anywhere: the locked folder stops it only once it
        // has given up its privilege, as a user without it is stopped.
        if (geteuid() == 0) args.insert(args.begin(), {kSandbox, "unprivileged", "--"});
        // kOuterVariables is passed as in Launch, which cannot be used here because the sandbox
        // may have to come first.
        ProgramRun run = RunProgram(args, {}, kOuterVariables);
        // Back to the test's directory before any skip or assertion can return early, so later
        // cases and TearDown start from it.
        ASSERT_EQ(chdir(cwd_), 0);
        if (run.exitStatus == kSandboxUnavailable) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line + "\n");
    }
}

TEST_F(LauncherTest, ExitStatusIsTheProgramsOwn) {
    // The probe exits with each status in turn; the launcher must pass it through unchanged and
    // print nothing.
    for (int status : {0, 1, 7, 42}) {
        ProgramRun run = Launch({"--rack", rack_, "--state", dir_ + "/state", "--", kProbe,
                                 "exit=" + std::to_string(status)});
        EXPECT_EQ(run.exitStatus, status);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(LauncherTest, ProgramThatCannotRunGives127) {
    ProgramRun run = Launch({"--rack", rack_, "--state", dir_ + "/state", "--", dir_ + "/nothing"});
    EXPECT_EQ(run.exitStatus, 127);
    EXPECT_NE(run.err.find("tidesim: cannot run " + dir_ + "/nothing"), std::string::npos) << run.err;
}

TEST_F(LauncherTest, CommandLineMistakesGiveUsageAndStatus2) {
    // In turn: a speed that is no number, an empty speed, an unknown option, nothing after --, no
    // -- at all, --rack without its value, no arguments.
    const std::vector<std::vector<std::string>> cases = {
        {"--speed", "fast", "--", kProbe}, {"--speed", "", "--", kProbe},
        {"--bogus", "--", kProbe},         {"--rack", rack_, "--"},
        {"--rack", rack_},                 {"--rack"},
        {},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        ProgramRun run = Launch(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: tidesim"), std::string::npos) << run.err;
    }
}

TEST_F(LauncherTest, LaunchChecksStopWithOneLineBeforeTheProgram) {
    // A speed the clock cannot keep, a trace file that cannot be opened, a
    // rack that is not a regular file (a named pipe would block the launch
    // for ever): one line, status 2, and the program never starts.
    std::string fifo = dir_ + "/rack.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The accepted speed range, inclusive at both ends as the last loop checks.
    const std::string outside = "is outside the speeds the clock keeps (0.001 to 1000)";
    struct Case {
        std::vector<std::string> options;
        std::string line;
    } cases[] = {
        {{"--speed", "0"}, "tidesim: --speed 0 " + outside},
        {{"--speed", "-3"}, "tidesim: --speed -3 " + outside},
        {{"--speed", "inf"}, "tidesim: --speed inf " + outside},
        {{"--speed", "nan"}, "tidesim: --speed nan " + outside},
        {{"--speed", "1e12"}, "tidesim: --speed 1e+12 " + outside},
        {{"--speed=1e15"}, "tidesim: --speed 1e+15 " + outside},
        {{"--speed", "1000.5"}, "tidesim: --speed 1000.5 " + outside},
        {{"--speed", "0.0009"}, "tidesim: --speed 0.0009 " + outside},
        {{"--trace", dir_ + "/missing/trace.txt"},
         "tidesim: trace " + dir_ + "/missing/trace.txt: No such file or directory"},
        {{"--trace", dir_}, "tidesim: trace " + dir_ + ": Is a directory"},
        {{"--rack", fifo}, "tidesim: rack " + fifo + ": not a regular file"},
        {{"--rack", dir_}, "tidesim: rack " + dir_ + ": not a regular file"},
        {{"--rack", "/dev/null"}, "tidesim: rack /dev/null: not a regular file"},
    };
    // The speed is reported as parsed and printed again, so 1e12 shows as 1e+12, and --speed=VALUE
    // is read like --speed VALUE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.options;
        bool hasRack = false;
        // Cases that name their own rack get no second --rack, so their rack is the one checked.
        for (const std::string& o : c.options) hasRack = hasRack || o == "--rack";
        if (!hasRack) args.insert(args.end(), {"--rack", rack_});
        args.insert(args.end(), {"--state", dir_ + "/state", "--", kProbe, "exit=0"});
        ProgramRun run = Launch(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line + "\n");
    }
    // The ends of the range are speeds the clock keeps.
    for (const char* speed : {"0.001", "1000"}) {
        // Both ends are accepted: the probe's time call runs and prints its reading.
        ProgramRun run = Launch({"--speed", speed, "--rack", rack_, "--state", dir_ + "/state", "--",
                                 kProbe, "time"});
        EXPECT_EQ(run.exitStatus, 0) << speed << ": " << run.err;
        EXPECT_EQ(run.out.rfind("time us=", 0), 0u) << run.out;
    }
}

TEST_F(LauncherTest, HandsTheProgramAbsolutePathsSpeedAndThePreload) {
    // Run from dir_ so every relative name below resolves there; the launcher must hand the
    // program absolute paths.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Write("rel.json", R"({"controllers": [{"devID": 67}]})");
    ProgramRun run = Launch({"--rack", "rel.json", "--state", "st", "--speed", "20", "--trace",
                             "trace.txt", "--", kProbe, "env"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Value(run.out, "TIDESIM_RACK"), dir_ + "/rel.json");
    EXPECT_EQ(Value(run.out, "TIDESIM_STATE"), dir_ + "/st");
    EXPECT_EQ(Value(run.out, "TIDESIM_TRACE"), dir_ + "/trace.txt");
    // Without --trace-raw the variable is left unset, which the probe reports as "(unset)".
    EXPECT_EQ(Value(run.out, "TIDESIM_TRACE_RAW"), "(unset)");
    // Compared as a number, so any printed form of 20 passes.
    EXPECT_EQ(std::stod(Value(run.out, "TIDESIM_SPEED")), 20.0);
    std::string preload = Value(run.out, "LD_PRELOAD");
    // The first LD_PRELOAD entry, up to the first colon, or the whole value when there is none.
    std::string first = preload.substr(0, preload.find(':'));
    EXPECT_NE(first.find("tidesim"), std::string::npos) << "the simulator comes first: " << preload;
    std::string sanitizer = TIDESIM_SANITIZER_RUNTIME;
    // A sanitizer build preloads its runtime after the simulator; a plain build preloads the
    // simulator alone.
    if (!sanitizer.empty()) {
        EXPECT_NE(preload.find("libasan.so", first.size()), std::string::npos) << preload;
    } else {
        EXPECT_EQ(preload, first) << preload;
    }
    struct stat st;
    EXPECT_EQ(stat((dir_ + "/st").c_str(), &st), 0) << "the state directory is made before the run";
}

TEST_F(LauncherTest, KeepsAnExistingPreloadAndNeverLoadsItselfTwice) {
    // An inner launch inside a launched program: one simulator entry, the
    // program's own preload kept after it.
    ProgramRun outer = Launch({"--rack", rack_, "--state", dir_ + "/state", "--", kProbe, "env"});
    // The simulator's preload entry as the launcher sets it.
    std::string ours = Value(outer.out, "LD_PRELOAD");
    // The inner launch finds its own entry already first; ASAN_OPTIONS turns off
    // AddressSanitizer's check that its runtime is loaded first, since here the simulator's entry
    // comes first.
    ProgramRun run = RunProgram({kLauncher, "--rack", rack_, "--state", dir_ + "/state", "--", kProbe, "env"},
                                {"LD_PRELOAD=" + ours + ":/lib/extra-preload.so",
                                 "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(Value(run.out, "LD_PRELOAD"), ours + ":/lib/extra-preload.so");
}

TEST_F(LauncherTest, TheDeviceExistsOnlyUnderTheLauncher) {
    // Without a launch the probe's open fails with ENOENT: there is no device.
    ProgramRun bare = RunProgram({kProbe, "open"}, {}, kOuterVariables);
    EXPECT_EQ(bare.out, "open fd=-1 errno=" + std::to_string(ENOENT) + "\n");

    // Also after the program changed directory: the launch's paths are absolute.
    ProgramRun run = Launch({"--rack", rack_, "--state", dir_ + "/state", "--", kProbe, "chdir=/",
                             "open", "find"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto lines = Lines(run.out);
    // chdir=/ prints nothing, so there are two lines: the open, with a real descriptor, and a find
    // counting rack_'s two controllers.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("open fd=", 0), 0u);
    EXPECT_EQ(lines[0].find("fd=-1"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "find res=0 count=2");
    EXPECT_EQ(run.err, "");
}

TEST_F(LauncherTest, DefaultRackServesWhenNoneIsNamed) {
    ProgramRun run = Launch({"--state", dir_ + "/state", "--", kProbe, "env", "open", "find"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // No --rack is given, so the program is handed kDefaultRack's path.
    EXPECT_EQ(Value(run.out, "TIDESIM_RACK"), kDefaultRack);
    EXPECT_NE(run.out.find("find res=0 count="), std::string::npos) << run.out;
    // The find reports some count, and not zero: the default rack has controllers.
    EXPECT_EQ(run.out.find("count=0\n"), std::string::npos) << run.out;
}

TEST_F(LauncherTest, TraceFileGetsOneLinePerRequestAcrossRuns) {
    std::string trace = dir_ + "/trace.txt";
    // Both runs append to one trace: 5 lines from the first (launch, open, find, map, close) and 3
    // from the second, which never closes, make 8.
    ProgramRun first = Launch({"--rack", rack_, "--state", dir_ + "/state", "--trace", trace, "--", kProbe,
                               "open", "find", "map", "close"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ProgramRun second = Launch({"--rack", rack_, "--state", dir_ + "/state", "--trace", trace, "--", kProbe,
                                "open", "find"});  // ends without closing the device
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    const std::string text = ReadTextFile(trace);
    auto lines = Lines(text);
    const char* expected[] = {" req=launch ", " req=open ", " req=ReqPciFind ", " req=mmap ", " req=close ",
                              " req=launch ", " req=open ", " req=ReqPciFind "};
    ASSERT_EQ(lines.size(), std::size(expected)) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every line begins with its time, reports errno 0 and carries no raw record without
        // --trace-raw.
        EXPECT_EQ(lines[i].rfind("t=", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" errno=0 "), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find(" raw="), std::string::npos) << lines[i];
    }

    // With --trace-raw the find line carries its raw record, while the open, which has none, does
    // not.
    ProgramRun raw = Launch({"--rack", rack_, "--state", dir_ + "/state", "--trace", dir_ + "/raw.txt",
                             "--trace-raw", "--", kProbe, "open", "find"});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    std::ifstream rawIn(dir_ + "/raw.txt");
    std::string launch, open, find;
    std::getline(rawIn, launch);
    std::getline(rawIn, open);
    std::getline(rawIn, find);
    EXPECT_EQ(open.find(" raw="), std::string::npos) << "an open carries no record: " << open;
    EXPECT_NE(find.find(" raw="), std::string::npos) << find;
}

TEST_F(LauncherTest, AShellsRebootIsAnsweredAndRecorded) {
    // A 64-bit shell does not load the i386 simulator; its reboot still lands
    // in the simulator, with the launch's private namespace and without it,
    // and the state directory and trace remember it. Without the namespace
    // the reboot run is a stand-in that would leave a mark.
    std::string stand_in = Write("reboot", "#!/bin/sh\ntouch " + dir_ + "/ran\n");
    ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> options;
        std::string command;
    } cases[] = {
        {{}, "reboot"},
        {{"--no-namespace"}, stand_in},
    };
    int reboots = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string trace = dir_ + "/trace.txt";
        std::vector<std::string> args = c.options;
        // Options first, then rack, state, trace and the shell after --; the shell echoes reboot's
        // exit status.
        for (const std::string& a : std::vector<std::string>{"--rack", rack_, "--state", dir_ + "/state",
                                                             "--trace", trace, "--", "/bin/sh", "-c",
                                                             c.command + "; echo status=$?"})
            args.push_back(a);
        ProgramRun run = Launch(args);
        EXPECT_EQ(run.out, "status=0\n");
        EXPECT_EQ(run.err, "");
        // The state directory keeps the reboot count in reboots.txt.
        std::ifstream count(dir_ + "/state/reboots.txt");
        count >> reboots;
        EXPECT_EQ(reboots, 1) << "each launch starts from the rack (freshState)";
        std::ifstream in(trace);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        EXPECT_NE(last.find(" req=reboot "), std::string::npos) << last;
        EXPECT_NE(last.find(" how=reboot command=" + c.command), std::string::npos) << last;
    }
    struct stat st;
    EXPECT_NE(stat((dir_ + "/ran").c_str(), &st), 0) << "the stand-in ran";
}

// The sanitizers add constructors of their own: the check is for the plain build.
#ifndef __SANITIZE_ADDRESS__
// Bytes of the named section of an ELF32 file, or -1.
long SectionSize(const std::string& path, const std::string& name) {
    // The whole file is read into memory; a missing file gives an empty image and so -1.
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf32_Ehdr)) return -1;
    const auto* header = reinterpret_cast<const Elf32_Ehdr*>(image.data());
    // Only ELF32 files whose section-header table lies within the image are read further.
    if (header->e_ident[EI_CLASS] != ELFCLASS32 ||
        header->e_shoff + static_cast<size_t>(header->e_shnum) * sizeof(Elf32_Shdr) > image.size())
        return -1;
    const auto* sections = reinterpret_cast<const Elf32_Shdr*>(image.data() + header->e_shoff);
    // e_shstrndx picks the section that holds every section's name.
    const Elf32_Shdr& names = sections[header->e_shstrndx];
    for (int i = 0; i < header->e_shnum; ++i) {
        // Each sh_name is an offset into that name table; the name there is compared as a
        // NUL-terminated string, and only offsets inside the image are read.
        size_t at = names.sh_offset + sections[i].sh_name;
        if (at < image.size() && name == image.c_str() + at) return static_cast<long>(sections[i].sh_size);
    }
    return -1;
}

TEST(PreloadLibraryTest, RunsNoStaticSetUpBeforeTheProgram) {
    // The one entry every shared object has (the C runtime's frame set-up);
    // a global object with a constructor, in the interposer or the model,
    // would add another.
    EXPECT_EQ(SectionSize(TIDESIM_PRELOAD_LIBRARY, ".init_array"), 4);
    // -1: the library has no .ctors section at all.
    EXPECT_EQ(SectionSize(TIDESIM_PRELOAD_LIBRARY, ".ctors"), -1);
}
#endif

}  // namespace
