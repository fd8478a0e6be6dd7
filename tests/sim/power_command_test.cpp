// What each restart or power-off command line asks the simulated machine for,
// what it answers, and which system() commands are one plain command.
#include "power_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tidesim::PowerAction;

// Splits at any run of blanks, tabs or newlines, so "reboot  now" gives {"reboot", "now"} and an
// empty line gives an empty list, the same words a shell would pass for these unquoted lines.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Each row is one command line as its argv words, plus the path that was run. The expected answer
// is the action the simulated machine takes, the exit status and the exact standard-error text. A
// status of 0 with action None stands for a command that succeeds yet asks for nothing, as
// "shutdown -c" or "reboot -w".
TEST(PowerCommand, AnswersEachCommandLineAsTheCommandWould) {
    struct Case {
        const char* line;
        // Differs from the first word in the last rows, where a multi-call program is run under
        // another name.
        const char* invokedAs;  // the path that was run
        PowerAction action;
        int status;
        const char* message;  // standard error
    } cases[] = {
        {"reboot", "/sbin/reboot", PowerAction::Reboot, 0, ""},
        {"reboot now", "/sbin/reboot", PowerAction::Reboot, 0, ""},
        {"/usr/sbin/reboot -f", "/usr/sbin/reboot", PowerAction::Reboot, 0, ""},
        {"reboot -p", "/sbin/reboot", PowerAction::Reboot, 0, ""},
        {"reboot now later", "/sbin/reboot", PowerAction::None, 1, "Too many arguments.\n"},
        {"reboot -w", "/sbin/reboot", PowerAction::None, 0, ""},
        {"reboot -x", "/sbin/reboot", PowerAction::None, 1, "reboot: invalid option -- 'x'\n"},
        {"halt", "/sbin/halt", PowerAction::Halt, 0, ""},
        {"halt -p", "/sbin/halt", PowerAction::PowerOff, 0, ""},
        {"halt --reboot", "/sbin/halt", PowerAction::Reboot, 0, ""},
        {"halt now", "/sbin/halt", PowerAction::None, 1, "Too many arguments.\n"},
        {"poweroff --no-wall", "/sbin/poweroff", PowerAction::PowerOff, 0, ""},
        {"poweroff --halt", "/sbin/poweroff", PowerAction::Halt, 0, ""},
        {"shutdown", "/sbin/shutdown", PowerAction::PowerOff, 0, ""},
        {"shutdown -r now", "/sbin/shutdown", PowerAction::Reboot, 0, ""},
        {"shutdown -r +5 back soon", "/sbin/shutdown", PowerAction::Reboot, 0, ""},
        {"shutdown -h 23:59", "/sbin/shutdown", PowerAction::PowerOff, 0, ""},
        {"shutdown -H now", "/sbin/shutdown", PowerAction::Halt, 0, ""},
        {"shutdown -rt 5 now", "/sbin/shutdown", PowerAction::Reboot, 0, ""},
        {"shutdown -c", "/sbin/shutdown", PowerAction::None, 0, ""},
        {"shutdown -k now", "/sbin/shutdown", PowerAction::None, 0, ""},
        {"shutdown -r soon", "/sbin/shutdown", PowerAction::None, 1,
         "shutdown: invalid time: soon\n"},
        {"shutdown -r 25:00", "/sbin/shutdown", PowerAction::None, 1,
         "shutdown: invalid time: 25:00\n"},
        {"systemctl reboot", "/bin/systemctl", PowerAction::Reboot, 0, ""},
        {"systemctl --no-block -M host kexec", "/bin/systemctl", PowerAction::Reboot, 0, ""},
        {"systemctl poweroff", "/bin/systemctl", PowerAction::PowerOff, 0, ""},
        {"systemctl --message=bye halt", "/bin/systemctl", PowerAction::Halt, 0, ""},
        {"systemctl status", "/bin/systemctl", PowerAction::None, 1,
         "tidesim: systemctl status: the simulated machine answers only systemctl reboot, kexec, "
         "poweroff and halt\n"},
        {"systemctl -t reboot status", "/bin/systemctl", PowerAction::None, 1,
         "tidesim: systemctl status: the simulated machine answers only systemctl reboot, kexec, "
         "poweroff and halt\n"},
        {"telinit 6", "/sbin/telinit", PowerAction::Reboot, 0, ""},
        {"init 0", "/sbin/init", PowerAction::PowerOff, 0, ""},
        {"telinit 3", "/sbin/telinit", PowerAction::None, 1,
         "tidesim: telinit 3: the simulated machine answers only runlevels 0 and 6\n"},
        // A multi-call program goes by its argv[0], else by the path run.
        {"reboot", "/bin/systemctl", PowerAction::Reboot, 0, ""},
        {"restart-now", "/sbin/poweroff", PowerAction::PowerOff, 0, ""},
        {"restart-now reboot", "/tmp/anything", PowerAction::Reboot, 0, ""},
    };
    // Every case is checked even after a failure, since EXPECT rather than ASSERT is used.
    for (const Case& c : cases) {
        // Failures then name the command line of the case, as several rows share expected values.
        SCOPED_TRACE(c.line);
        // The words stand for argv with argv[0] first, so "/usr/sbin/reboot -f" keeps its full
        // path as the first word.
        tidesim::PowerAnswer answer = tidesim::AnswerPowerCommand(Words(c.line), c.invokedAs);
        EXPECT_EQ(answer.action, c.action);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.message, c.message);
    }
}

// With no words at all there is no argv[0], so the answer can only come from the last part of the
// path run: "/sbin/halt" gives Halt, whose name reads "halt".
TEST(PowerCommand, EmptyCommandLineTakesTheNameOfThePathRun) {
    tidesim::PowerAnswer answer = tidesim::AnswerPowerCommand({}, "/sbin/halt");
    EXPECT_EQ(answer.action, PowerAction::Halt);
    EXPECT_EQ(tidesim::PowerActionName(answer.action), std::string("halt"));
}

// A command string given to system() counts as plain only when it holds at least one word and no
// shell syntax: separators, redirection, substitution, quotes, comments or a leading tilde each
// make it not plain.
TEST(PowerCommand, OnlyOnePlainCommandIsSplit) {
    struct Case {
        const char* command;
        bool plain;
        std::vector<std::string> words;
    } cases[] = {
        {"reboot", true, {"reboot"}},
        {"  shutdown\t-r  now\n", true, {"shutdown", "-r", "now"}},
        {"/sbin/reboot --message=bye", true, {"/sbin/reboot", "--message=bye"}},
        {"", false, {}},
        {"   ", false, {}},
        {"sync; reboot", false, {}},
        {"reboot && echo done", false, {}},
        {"reboot > /dev/null", false, {}},
        {"$(echo reboot)", false, {}},
        {"'reboot'", false, {}},
        {"reboot # now", false, {}},
        {"~/reboot", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> words;
        // A blank-only string is not plain, yet its whitespace handling matches the plain rows,
        // where tabs and the trailing newline only separate words.
        EXPECT_EQ(tidesim::SplitPlainCommand(c.command, &words), c.plain);
        // Words are compared only for plain commands, since for the rest the test expects no
        // particular contents.
        if (c.plain) {
            EXPECT_EQ(words, c.words);
        }
    }
}

}  // namespace
