// The state directories the model tests load racks into are removed when the
// test process exits, and only by the process that made them: a forked child
// keeps its own.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "model_test_support.h"

namespace modeltest {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

const char kOneBoard[] = R"({"controllers": [{"devID": "0x41"}]})";

// Runs `body` in a forked child that then exits normally (exit handlers run)
// and returns the text the child wrote to the pipe.
template <typename Body>
std::string InChildThatExits(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text = body();
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
        close(fds[1]);
        std::exit(0);
    }
    close(fds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST(StateDirTest, AProcessRemovesItsStateDirectoriesWhenItExits) {
    std::string dir = InChildThatExits([] {
        std::string made = LoadRack(kOneBoard, FreshStateDir());
        return Exists(made) ? made : std::string("never made");
    });
    ASSERT_EQ(dir.rfind('/', 0), 0u) << dir;
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(Exists(ParentOf(dir)));
}

TEST(StateDirTest, AForkedChildThatExitsLeavesItsParentsDirectoriesAlone) {
    std::string mine = LoadRack(kOneBoard, FreshStateDir());
    ASSERT_TRUE(Exists(mine));
    std::string childs = InChildThatExits([] { return LoadRack(kOneBoard, FreshStateDir()); });
    EXPECT_NE(ParentOf(childs), ParentOf(mine));
    EXPECT_FALSE(Exists(childs));
    EXPECT_TRUE(Exists(mine));
}

}  // namespace
}  // namespace modeltest
