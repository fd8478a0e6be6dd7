// The launch's settings as the launcher writes them for tidesim-power and as
// tidesim-power takes them when its environment holds none.
#include "launch_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A value holding a line break and an equals sign, and an empty value, come back exactly from the
// file's text; PATH, not a launch setting, is dropped on the way.
TEST(LaunchSettings, AnyPathSurvivesTheFile) {
    Settings settings = {{"TIDESIM_STATE", "/tmp/state with\nline break=and equals"},
                         {"TIDESIM_RACK", "/r.json"},
                         {"TIDESIM_TRACE", ""},
                         {"PATH", "/evil"}};
    Settings expected = {settings[0], settings[1], settings[2]};
    EXPECT_EQ(tidesim::ParseLaunchSettings(tidesim::FormatLaunchSettings(settings)), expected);
}

// Entries end at NUL bytes: the piece with no equals sign, the LD_PRELOAD entry and the last
// entry, cut before its NUL, all go, leaving only the first launch setting.
TEST(LaunchSettings, ADamagedFileGivesOnlyWholeEntries) {
    std::string text = std::string("TIDESIM_STATE=/s") + '\0' + "garbage" + '\0' + "LD_PRELOAD=/x.so" + '\0' +
                       "TIDESIM_RACK=/cut";
    EXPECT_EQ(tidesim::ParseLaunchSettings(text), (Settings{{"TIDESIM_STATE", "/s"}}));
}

TEST(LaunchSettings, AreTakenOnlyWhenTheEnvironmentNamesNoStateDirectory) {
    char path[] = "/tmp/tidesim-settings-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << tidesim::FormatLaunchSettings(
        {{"TIDESIM_STATE", "/from/file"}, {"TIDESIM_TRACE", "/file/trace"}});
    unsetenv("TIDESIM_STATE");
    unsetenv("TIDESIM_TRACE");
    // A missing file gives false and sets nothing.
    EXPECT_FALSE(tidesim::AdoptLaunchSettings("/nonexistent/settings"));
    EXPECT_TRUE(tidesim::AdoptLaunchSettings(path));
    EXPECT_STREQ(getenv("TIDESIM_STATE"), "/from/file");
    EXPECT_STREQ(getenv("TIDESIM_TRACE"), "/file/trace");

    // Once TIDESIM_STATE is set the call still gives true, yet none of the file is taken:
    // TIDESIM_TRACE stays unset although the file holds it.
    setenv("TIDESIM_STATE", "/from/environment", 1);
    unsetenv("TIDESIM_TRACE");
    EXPECT_TRUE(tidesim::AdoptLaunchSettings(path));
    EXPECT_STREQ(getenv("TIDESIM_STATE"), "/from/environment");
    EXPECT_EQ(getenv("TIDESIM_TRACE"), nullptr);
    unsetenv("TIDESIM_STATE");
    unlink(path);
}

}  // namespace
