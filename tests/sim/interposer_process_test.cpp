// Process services under tidesim: the program's "reboot" is recorded and never
// reaches the host, other commands still run, and thread creation fails on
// the rack's chosen attempt.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "sim_control.h"
#include "subprocess.h"

namespace {

// Each test gets its own temporary directory, removed in TearDown.
class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim";
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char dir[] = "/tmp/tidesim-process-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { RunProgram({"rm", "-rf", dir_}); }
    std::string dir_;
};

TEST_F(ProcessTest, RebootIsRecordedAndNeverReachesTheHost) {
    // A "reboot" on the search path that would leave a mark if a shell ran it.
    std::string marker = dir_ + "/reboot-ran";
    std::string fake = dir_ + "/reboot";
    // A script that touches the marker, found first on PATH once dir_ is prepended.
    std::ofstream(fake) << "#!/bin/sh\ntouch " << marker << "\n";
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    std::string path = dir_ + ":" + getenv("PATH");
    std::string oldPath = getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    int before = SimRebootCount();
    ASSERT_GE(before, 0);
    // The bare command and the same command with surrounding white space both count as the reboot:
    // status 0, and nothing on standard error.
    for (const char* command : {"reboot", " reboot\n"}) {
        SCOPED_TRACE(command);
        testing::internal::CaptureStderr();
        EXPECT_EQ(system(command), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(SimRebootCount(), before + 2);
    struct stat st;
    // A missing marker shows the fake script never ran.
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "a shell ran the host's reboot";
}

TEST_F(ProcessTest, OtherCommandsStillRunQuietly) {
    int before = SimRebootCount();
    std::string file = dir_ + "/ran";
    testing::internal::CaptureStderr();
    int status = system(("touch " + file + "; exit 3").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(WIFEXITED(status));
    // system returns the shell's status, here its exit code 3.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(err, "") << "the shell must not meet the i386 preload";
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    // 127 is the shell's "command not found" status, shifted into the high byte as system returns
    // it.
    EXPECT_EQ(system("rebooted"), 127 << 8) << "only the exact command is the reboot";
    // system(nullptr) is non-zero when a shell is available.
    EXPECT_NE(system(nullptr), 0) << "a shell is available";
    EXPECT_EQ(SimRebootCount(), before);
}

void* Idle(void*) { return nullptr; }

TEST_F(ProcessTest, ThreadCreationFailsOnTheChosenAttempt) {
    struct Case {
        int failAt;
        std::vector<int> expected;  // result of attempts 1..n
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {EAGAIN, 0, 0}},
        {3, {0, 0, EAGAIN, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        // Each load counts attempts afresh: in the second case the very first attempt fails, even
        // though the first case already made four.
        SimLoadRack(R"({"threadCreateFailAt": )" + std::to_string(c.failAt) +
                    R"(, "controllers": [{"devID": "0x43"}]})");
        for (size_t i = 0; i < c.expected.size(); ++i) {
            pthread_t thread;
            int rc = pthread_create(&thread, nullptr, Idle, nullptr);
            // pthread_create returns its error code directly instead of setting errno.
            EXPECT_EQ(rc, c.expected[i]) << "attempt " << i + 1;
            // Only threads that were actually created are joined.
            if (rc == 0) pthread_join(thread, nullptr);
        }
    }
}

}  // namespace
