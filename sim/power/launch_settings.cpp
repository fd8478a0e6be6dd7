/*
 * Converts the launch settings between name/value pairs and a text of zero-ended "NAME=VALUE"
 * entries, and loads that text from a file into the environment. Writing and reading both check
 * each name against the null-ended list, so an unknown name never reaches the text or the
 * environment. AdoptLaunchSettings reads the file only when the state directory variable is unset,
 * and parses it through ParseLaunchSettings.
 */
#include "launch_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tidesim {

// The nullptr ends the list for IsSettingName's loop, and AdoptLaunchSettings relies on the state
// directory being entry 0.
const char* const kLaunchSettingNames[] = {"TIDESIM_STATE", "TIDESIM_RACK",  "TIDESIM_SPEED",
                                           "TIDESIM_CLOCK", "TIDESIM_TRACE", "TIDESIM_TRACE_RAW",
                                           nullptr};

namespace {

bool IsSettingName(const std::string& name) {
    for (const char* const* known = kLaunchSettingNames; *known != nullptr; ++known)
        if (name == *known) return true;
    return false;
}

}  // namespace

std::string FormatLaunchSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string text;
    for (const auto& [name, value] : settings) {
        // A value holding a zero byte would split into two entries when parsed back, so it is
        // dropped.
        if (!IsSettingName(name) || value.find('\0') != std::string::npos) continue;
        text += name + "=" + value;
        text += '\0';
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> ParseLaunchSettings(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> settings;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        // An entry without its ending zero was cut short.
        if (end == std::string::npos) break;
        std::string entry = text.substr(start, end - start);
        size_t equals = entry.find('=');
        // The name runs to the first '=', so a value may itself hold '=': "TIDESIM_TRACE=a=b"
        // gives the value "a=b".
        if (equals != std::string::npos && IsSettingName(entry.substr(0, equals)))
            settings.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        start = end + 1;
    }
    return settings;
}

bool AdoptLaunchSettings(const char* path) {
    // An environment that already names a state directory is kept as it is, and the file is not
    // read.
    if (getenv(kLaunchSettingNames[0]) != nullptr) return true;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::string text;
    char buf[4096];
    // Reading stops at end of file or on the first error; a shorter text then ends in an entry
    // without its zero, which the parser drops.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    // With overwrite set, a setting from the file replaces a value of the same name already in the
    // environment.
    for (const auto& [name, value] : ParseLaunchSettings(text)) setenv(name.c_str(), value.c_str(), 1);
    return getenv(kLaunchSettingNames[0]) != nullptr;
}

}  // namespace tidesim
