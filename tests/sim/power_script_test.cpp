// Which scripts start a restart command through their "#!" line, read as the
// kernel reads it, and the argument list that command gets.
#include "power_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

// Each test gets its own directory from mkdtemp, so scripts written by one test never meet those
// of another.
class PowerScriptTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, which is why the name is a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/tidesim-script-XXXXXX";
        // An ASSERT failing in SetUp skips the test body, so no script is written to an empty
        // path.
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    // Removes the directory and every script in it through the rm program.
    void TearDown() override { RunProgram({"rm", "-rf", dir_}); }

    // The temporary stream is flushed and closed at the end of its statement, so the text is on
    // disk before chmod and before the script is read. Writing to an existing name truncates it.
    std::string File(const std::string& name, const std::string& text, mode_t mode = 0755) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string dir_;
};

TEST_F(PowerScriptTest, TheFirstLineNamesTheInterpreterAsTheKernelReadsIt) {
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool restart;
        const char* interpreter;
        const char* argument;
    } cases[] = {
        {"plain", "#!/usr/sbin/reboot\nexit 0\n", 0755, true, "/usr/sbin/reboot", ""},
        {"blanks around", "#! \t/sbin/halt \t-p  \t\n", 0755, true, "/sbin/halt", "-p"},
        {"one argument with blanks", "#!/sbin/shutdown -r now\n", 0755, true, "/sbin/shutdown", "-r now"},
        {"no end of line", "#!/sbin/poweroff", 0755, true, "/sbin/poweroff", ""},
        {"by name only", "#!reboot\n", 0755, true, "reboot", ""},
        {"another interpreter", "#!/bin/sh\nreboot\n", 0755, false, nullptr, nullptr},
        {"the command later on", "#!/usr/bin/env bash\n#!/sbin/reboot\n", 0755, false, nullptr, nullptr},
        {"no interpreter", "#!  \n", 0755, false, nullptr, nullptr},
        {"no script", "reboot\n", 0755, false, nullptr, nullptr},
        {"not executable", "#!/sbin/reboot\n", 0644, false, nullptr, nullptr},
        {"a name cut short", "#!/" + std::string(250, 'x') + "/reboot\n", 0755, false, nullptr, nullptr},
        {"a long argument", "#!/sbin/reboot " + std::string(300, 'y') + "\n", 0755, true, "/sbin/reboot",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file, so its mode and text come only from that case.
        std::string path = File("script", c.text, c.mode);
        tidesim_script_chain chain;
        // The answer is 1 only when the first line leads to a restart command, as "/bin/sh" or a
        // cut-short name give 0.
        ASSERT_EQ(tidesim_power_script(path.c_str(), &chain), c.restart ? 1 : 0);
        if (!c.restart) continue;
        ASSERT_EQ(chain.levels, 1);
        EXPECT_STREQ(chain.level[0].interpreter, c.interpreter);
        // A null argument means the case leaves the argument unchecked, as with the 300-character
        // one.
        if (c.argument != nullptr) {
            EXPECT_STREQ(chain.level[0].argument, c.argument);
        }
    }
}

// argv[0] is dropped and replaced by the script path, with the interpreter and its argument in
// front: outer with {"outer", "now"} gives reboot, -f, inner, x, outer, now.
TEST_F(PowerScriptTest, TheCommandGetsTheArgumentsTheKernelWouldHandIt) {
    std::string inner = File("inner", "#!/sbin/reboot -f\n");
    std::string outer = File("outer", "#!" + inner + " x\n");
    std::string plain = File("plain", "#!/sbin/reboot\n");
    struct Case {
        std::string script;
        std::vector<const char*> argv;
        std::vector<std::string> expected;
    } cases[] = {
        {plain, {"plain", "a", "b"}, {"/sbin/reboot", plain, "a", "b"}},
        {plain, {}, {"/sbin/reboot", plain}},
        {inner, {"inner"}, {"/sbin/reboot", "-f", inner}},
        {outer, {"outer", "now"}, {"/sbin/reboot", "-f", inner, "x", outer, "now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        tidesim_script_chain chain;
        ASSERT_EQ(tidesim_power_script(c.script.c_str(), &chain), 1);
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        // Both script helpers take a null-terminated argv, so an empty case still holds one null
        // entry.
        argv.push_back(nullptr);
        int argc = tidesim_script_argc(&chain, argv.data());
        ASSERT_EQ(argc, static_cast<int>(c.expected.size()));
        // One extra slot holds the terminating null that tidesim_script_argv is expected to write.
        std::vector<char*> out(argc + 1);
        tidesim_script_argv(&chain, c.script.c_str(), argv.data(), out.data());
        EXPECT_EQ(out[argc], nullptr);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + argc), c.expected);
    }
}

// Script i names script i-1 as its interpreter and script 0 names /sbin/reboot. So chain[4] passes
// through five scripts and is still answered, while chain[5] passes through six and is not.
TEST_F(PowerScriptTest, InterpretersThatAreScriptsEndAfterFiveLevels) {
    // The kernel gives up on deeper chains (ELOOP); so does the answer, and
    // a chain that loops ends too.
    std::string next = "/sbin/reboot";
    std::vector<std::string> chain;
    for (int i = 0; i < 6; ++i) {
        next = File("level" + std::to_string(i), "#!" + next + "\n");
        chain.push_back(next);
    }
    tidesim_script_chain found;
    EXPECT_EQ(tidesim_power_script(chain[4].c_str(), &found), 1);
    EXPECT_EQ(found.levels, 5);
    EXPECT_EQ(tidesim_power_script(chain[5].c_str(), &found), 0);
    // The loop script names itself, so it would never reach a restart command.
    std::string loop = File("loop", "#!" + dir_ + "/loop\n");
    EXPECT_EQ(tidesim_power_script(loop.c_str(), &found), 0);
}

}  // namespace
