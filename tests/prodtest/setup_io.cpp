/*
 * Prepares and cleans up each set-up test. SetUp clears the shared program state and moves into a
 * fresh temporary directory. TearDown disarms the exit guard, removes the answers file and goes
 * back to the earlier working directory before removing the temporary one.
 */
#include "setup_io.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

void ProdSetupTest::SetUp() {
    DebugMode = 0;
    memset(Controllers, 0, sizeof Controllers);
    ClearResultTable();
    ClearFailureLog();
    CardsFound = 0;
    CardsToTest = 0;

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    char dir[] = "/tmp/tideprod-answers-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Armed last, so an ASSERT above that returns early from SetUp leaves the guard off.
    ArmExitGuard(true);
}

void ProdSetupTest::TearDown() {
    ArmExitGuard(false);
    DebugMode = 0;
    unlink((dir_ + "/ptest-input.txt").c_str());
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    rmdir(dir_.c_str());
}

void ProdSetupTest::WriteAnswers(const std::string& text) {
    std::ofstream out(dir_ + "/ptest-input.txt", std::ios::binary | std::ios::trunc);
    out << text;
}
