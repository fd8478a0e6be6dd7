// tidesim-power: the simulated machine's reboot, shutdown, halt, poweroff,
// systemctl, telinit and init. It runs in place of the host's command in
// every process of a launch, and is reached three ways:
//   tidesim-power --as PATH -- WORDS...  started by the preload libraries
//                                        instead of PATH (interpose_exec.c);
//   reboot ARGS...                       through the launch's search path
//                                        (build/sim/guard-bin links);
//   /sbin/reboot ARGS...                 where the launcher covered the
//                                        host's command with it.
// It answers as the command would (power_command.h) and records a restart or
// power-off through the simulator's preload library (tidesim_record_power:
// state directory and trace), loading it when this process was started
// without it. Started with an emptied environment inside the launch's
// private namespace, it takes the launch's settings from the file the
// launcher put there (launch_settings.h).
#include <dlfcn.h>
#include <sys/auxv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build_paths.h"
#include "launch_settings.h"
#include "power_command.h"
#include "power_target.h"

namespace {

using RecordFn = int (*)(const char*, const char*);

// Records through the simulator; returns the reason when it cannot.
const char* Record(const char* how, const std::string& command) {
    // Without the launch's settings there is no state directory to write to.
    if (!tidesim::AdoptLaunchSettings(TIDESIM_LAUNCH_SETTINGS))
        return "the launch's settings are not in the environment";
    auto record = reinterpret_cast<RecordFn>(dlsym(RTLD_DEFAULT, "tidesim_record_power"));
    if (record == nullptr) {
        void* library = dlopen(TIDESIM_PRELOAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) record = reinterpret_cast<RecordFn>(dlsym(library, "tidesim_record_power"));
    }
    if (record == nullptr) return "the simulator's library cannot be loaded";
    if (record(how, command.c_str()) != 0) return "the rack cannot be loaded";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const char* run = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    std::string invokedAs = run != nullptr ? run : "";
    int first = 0;
    if (argc >= 4 && strcmp(argv[1], "--as") == 0 && strcmp(argv[3], "--") == 0 &&
        strcmp(tidesim_base_name(invokedAs.c_str()), "tidesim-power") == 0) {
        invokedAs = argv[2];
        first = 4;
    }
    std::vector<std::string> words(argv + first, argv + argc);
    tidesim::PowerAnswer answer = tidesim::AnswerPowerCommand(words, invokedAs);
    if (answer.action != tidesim::PowerAction::None) {
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
        const char* how = tidesim::PowerActionName(answer.action);
        if (const char* why = Record(how, line))
            fprintf(stderr, "tidesim: %s answered but not recorded: %s\n", how, why);
    }
    fputs(answer.message.c_str(), stderr);
    return answer.status;
}
