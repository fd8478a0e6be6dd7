// The launch's settings as a file: inside the private namespace the launcher
// puts them at a fixed place of the build (TIDESIM_LAUNCH_SETTINGS), where
// tidesim-power finds them when it was started with an emptied environment
// ("env -i reboot"), so that such a restart is still recorded in the
// launch's state directory and trace.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tidesim {

// The variables the file carries, the state directory first.
extern const char* const kLaunchSettingNames[];

// "NAME=VALUE" entries, each ended by a zero byte (any path fits, line
// breaks included). Entries that are not launch settings, or whose value
// holds a zero byte, are left out.
std::string FormatLaunchSettings(const std::vector<std::pair<std::string, std::string>>& settings);

// The entries of such a text whose names are launch settings; anything
// else (a damaged file) is passed over.
std::vector<std::pair<std::string, std::string>> ParseLaunchSettings(const std::string& text);

// When the environment names no state directory: reads the settings file at
// `path` and puts its settings into the environment. Returns true when the
// environment then names one.
bool AdoptLaunchSettings(const char* path);

}  // namespace tidesim
