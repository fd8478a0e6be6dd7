/*
 * Decides what a restart or power-off command line asks for, without running anything.
 * AnswerPowerCommand picks the command from its name and hands the words to one of four parsers:
 * halt family, shutdown, systemctl, or telinit/init. Each parser returns through Do (an action
 * with status 0) or Fail (status 1 and one error line), and stops at the first word that settles
 * the answer, such as --help or an unknown option. SplitPlainCommand tells whether a system()
 * string is plain enough to be answered this way.
 */
#include "power_command.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "power_target.h"

namespace tidesim {
namespace {

using Words = std::vector<std::string>;

// Fail leaves the action None, so a refused command line never restarts the machine.
PowerAnswer Fail(const std::string& line) {
    PowerAnswer answer;
    answer.status = 1;
    answer.message = line + "\n";
    return answer;
}

PowerAnswer Do(PowerAction action) {
    PowerAnswer answer;
    answer.action = action;
    return answer;
}

// reboot, halt and poweroff: [-p|--poweroff|--halt|--reboot] [-f] [-w] ... [ARG]
PowerAnswer AnswerHalt(const std::string& name, const Words& words) {
    // The command's name gives the default action, and later options may change it.
    PowerAction action = name == "reboot" ? PowerAction::Reboot
                         : name == "halt" ? PowerAction::Halt
                                          : PowerAction::PowerOff;
    bool wtmpOnly = false;
    size_t positional = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // --help asks for nothing: the answer is None with status 0.
        if (w == "--help") return Do(PowerAction::None);
        if (w == "--halt") {
            action = PowerAction::Halt;
        } else if (w == "--poweroff") {
            // As with -p, a reboot is never turned into a power-off.
            if (action != PowerAction::Reboot) action = PowerAction::PowerOff;
        } else if (w == "--reboot") {
            action = PowerAction::Reboot;
        } else if (w == "--wtmp-only") {
            wtmpOnly = true;
        } else if (w == "--force" || w == "--no-wtmp" || w == "--no-sync" || w == "--no-wall") {
        } else if (w.rfind("--message=", 0) == 0) {
        } else if (w.rfind("--", 0) == 0 && w.size() > 2) {
            return Fail(name + ": unrecognized option '" + w + "'");
        } else if (w[0] == '-' && w.size() > 1) {
            // Clustered short options are read letter by letter, so "-fw" both forces and sets
            // wtmpOnly.
            for (size_t c = 1; c < w.size(); ++c) {
                switch (w[c]) {
                    case 'p':  // reboot stays a reboot
                        if (action != PowerAction::Reboot) action = PowerAction::PowerOff;
                        break;
                    case 'w': wtmpOnly = true; break;
                    case 'f': case 'd': case 'n': break;
                    default: return Fail(name + ": invalid option -- '" + w[c] + "'");
                }
            }
        } else {
            // A word not starting with '-', or a lone "-", counts as a positional argument.
            ++positional;
        }
    }
    // reboot takes one argument for the kernel ("reboot now" passes "now").
    if (positional > (action == PowerAction::Reboot ? 1u : 0u)) return Fail("Too many arguments.");
    // --wtmp-only or -w records only, so the answer is None with status 0.
    return Do(wtmpOnly ? PowerAction::None : action);
}

// A shutdown time: "now", "+MINUTES", "MINUTES" or "HH:MM".
bool ShutdownTime(const std::string& w) {
    if (w == "now") return true;
    // w[0] always exists because AnswerPowerCommand turns empty words into " ". For "+5", start is
    // 1 and digits(1, 2) holds.
    size_t start = w[0] == '+' ? 1 : 0;
    size_t colon = w.find(':');
    auto digits = [&w](size_t from, size_t to) {
        if (from >= to) return false;
        for (size_t i = from; i < to; ++i)
            if (!isdigit(static_cast<unsigned char>(w[i]))) return false;
        return true;
    };
    if (colon == std::string::npos) return digits(start, w.size());
    // "HH:MM" takes no '+'. atoi stops at the colon, so "23:59" gives 23 and 59 and is accepted,
    // while "24:00" fails.
    return start == 0 && digits(0, colon) && digits(colon + 1, w.size()) &&
           atoi(w.c_str()) < 24 && atoi(w.c_str() + colon + 1) < 60;
}

// shutdown [-r|-H|-P|-h|-k|-c] [TIME] [WALL...]
PowerAnswer AnswerShutdown(const Words& words) {
    // -H is kept apart in halt so that an -r given with it still wins at the end.
    PowerAction action = PowerAction::PowerOff;
    bool halt = false, none = false;
    size_t i = 1;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        // "--" ends the options, and the word after it is taken as the time.
        if (w == "--") {
            ++i;
            break;
        }
        // These only show or test the request, so nothing is recorded.
        if (w == "--help" || w == "--show" || w == "--dry-run") return Do(PowerAction::None);
        if (w == "--reboot") {
            action = PowerAction::Reboot;
        } else if (w == "--halt") {
            halt = true;
        } else if (w == "--poweroff") {
            action = PowerAction::PowerOff;
        } else if (w == "--no-wall") {
        } else if (w.rfind("--", 0) == 0) {
            return Fail("shutdown: unrecognized option '" + w + "'");
        } else if (w[0] == '-' && w.size() > 1) {
            for (size_t c = 1; c < w.size(); ++c) {
                switch (w[c]) {
                    case 'r': action = PowerAction::Reboot; break;
                    case 'H': halt = true; break;
                    case 'P': case 'h': action = PowerAction::PowerOff; break;
                    case 'k': case 'c': none = true; break;  // wall only; cancel
                    case 'a': case 'K': case 'f': case 'F': break;
                    case 't':
                        // "-t5" carries its seconds in the same word, while a lone "-t" also skips
                        // the next word. Setting c to w.size() ends the letter loop either way.
                        if (c + 1 == w.size()) ++i;  // "-t SECONDS"
                        c = w.size();
                        break;
                    default: return Fail(std::string("shutdown: invalid option -- '") + w[c] + "'");
                }
            }
        } else {
            // The first plain word ends the options: it is the time, and any later words are the
            // wall message.
            break;
        }
    }
    // The time is optional, and only the word right after the options is checked.
    if (i < words.size() && !ShutdownTime(words[i]))
        return Fail("shutdown: invalid time: " + words[i]);
    // -k or -c wins over any -r, -H or -P given with it.
    if (none) return Do(PowerAction::None);
    // A later shutdown is recorded at once: the simulated machine does not wait.
    return Do(halt && action != PowerAction::Reboot ? PowerAction::Halt : action);
}

// Options whose value is the next word, so that word is not taken for the verb. "systemctl -t
// service reboot" skips "service" and finds "reboot". "--type=service" is not in the list and is
// skipped as one word.
bool ValueOption(const std::string& w) {
    static const char* const kLong[] = {
        "--type", "--property", "--signal", "--lines", "--output", "--host", "--machine",
        "--root", "--kill-whom", "--kill-value", "--job-mode", "--message", "--when",
        "--boot-loader-entry", "--boot-loader-menu", "--reboot-argument", "--kind", "--state",
        "--what", "--timestamp", "--image", "--image-policy", "--drop-in", "--preset-mode"};
    // Short forms: a dash and one of these letters, with nothing after it.
    if (w.size() == 2 && w[0] == '-' && strchr("tpPsnoHM", w[1]) != nullptr) return true;
    for (const char* name : kLong)
        if (w == name) return true;
    return false;
}

// systemctl [OPTIONS] VERB ...: the restart and power-off verbs are answered;
// the simulated machine has no service manager for the others.
PowerAnswer AnswerSystemctl(const Words& words) {
    // The verb is the first word that is neither an option nor an option's value.
    std::string verb;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--help" || w == "-h") return Do(PowerAction::None);
        if (w.size() > 1 && w[0] == '-') {
            if (ValueOption(w)) ++i;
            continue;
        }
        verb = w;
        break;
    }
    // kexec and soft-reboot are both recorded as a reboot.
    if (verb == "reboot" || verb == "kexec" || verb == "soft-reboot") return Do(PowerAction::Reboot);
    if (verb == "poweroff") return Do(PowerAction::PowerOff);
    if (verb == "halt") return Do(PowerAction::Halt);
    // Any other verb, or no verb at all, fails with status 1.
    return Fail("tidesim: systemctl" + (verb.empty() ? std::string() : " " + verb) +
                ": the simulated machine answers only systemctl reboot, kexec, poweroff and halt");
}

// telinit RUNLEVEL (and init RUNLEVEL, which hands over to it).
PowerAnswer AnswerTelinit(const std::string& name, const Words& words) {
    std::string level;
    // The runlevel is the first word not starting with '-', so options before it are passed over.
    for (size_t i = 1; i < words.size() && level.empty(); ++i)
        if (words[i][0] != '-') level = words[i];
    if (level == "0") return Do(PowerAction::PowerOff);
    if (level == "6") return Do(PowerAction::Reboot);
    return Fail("tidesim: " + name + (level.empty() ? std::string() : " " + level) +
                ": the simulated machine answers only runlevels 0 and 6");
}

}  // namespace

PowerAnswer AnswerPowerCommand(const Words& words, const std::string& invokedAs) {
    // {"/sbin/reboot", "now"} gives "reboot". A words[0] that names no power command falls back to
    // invokedAs, and then to systemctl.
    std::string name = words.empty() ? std::string() : tidesim_base_name(words[0].c_str());
    if (!tidesim_power_name(name.c_str())) name = tidesim_base_name(invokedAs.c_str());
    if (!tidesim_power_name(name.c_str())) name = "systemctl";
    // With no words, the chosen name stands in as argv[0], so the parsers, which start at index 1,
    // see no arguments.
    Words args = words.empty() ? Words{name} : words;
    // The parsers read w[0] without a size check, so no word may be empty.
    for (auto& w : args)
        if (w.empty()) w = " ";  // an empty argument is a positional one
    if (name == "reboot" || name == "halt" || name == "poweroff") return AnswerHalt(name, args);
    if (name == "shutdown") return AnswerShutdown(args);
    if (name == "telinit" || name == "init") return AnswerTelinit(name, args);
    return AnswerSystemctl(args);
}

const char* PowerActionName(PowerAction action) {
    switch (action) {
        case PowerAction::Reboot: return "reboot";
        case PowerAction::PowerOff: return "poweroff";
        case PowerAction::Halt: return "halt";
        case PowerAction::None: break;
    }
    // None, and any value outside the enum, gives "".
    return "";
}

// "reboot -f" gives {"reboot", "-f"} and true. "reboot; ls" returns false at ';', which leaves
// words partly filled.
bool SplitPlainCommand(const char* command, std::vector<std::string>* words) {
    words->clear();
    std::string word;
    for (const char* p = command;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A blank or the end closes a word, and runs of blanks make no empty words.
        if (c == '\0' || c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words->push_back(word);
            word.clear();
            if (c == '\0') break;
        } else if (isalnum(c) || strchr("-_./+:,=@%", c) != nullptr) {
            word += static_cast<char>(c);
        } else {
            return false;
        }
    }
    // A command of blanks only, or an empty one, gives no words and false.
    return !words->empty();
}

}  // namespace tidesim
