// How the simulated machine answers its restart and power-off commands
// (reboot, shutdown, halt, poweroff, systemctl, telinit, init): what each
// command line asks for and what the command says and returns, as the host's
// command would, without ever running it.
#pragma once

#include <string>
#include <vector>

namespace tidesim {

enum class PowerAction { None, Reboot, PowerOff, Halt };

struct PowerAnswer {
    PowerAction action = PowerAction::None;
    int status = 0;       // the command's exit status
    std::string message;  // what it prints on standard error, "" or one line with its newline
};

// `words` is the command line, the command's name or path first.
// `invokedAs` chooses the command as a multi-call binary would: the name of
// words[0] when it is one of the commands, else the name of `invokedAs`
// (the path that was run) when it is, else systemctl.
PowerAnswer AnswerPowerCommand(const std::vector<std::string>& words, const std::string& invokedAs);

// "reboot", "poweroff" or "halt"; "" for None.
const char* PowerActionName(PowerAction action);

// Splits a system() command into its words when it is one plain command:
// words of letters, digits and -_./+:,=@% between blanks, nothing the shell
// would interpret. Returns false for anything else (the shell runs it).
bool SplitPlainCommand(const char* command, std::vector<std::string>* words);

}  // namespace tidesim
