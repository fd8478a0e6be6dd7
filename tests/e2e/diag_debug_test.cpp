// The "debug" argument: the library's traces on standard error, apart from
// the screens on standard output.
#include <gtest/gtest.h>

#include "diag_run.h"

namespace {

// With "debug" as the first argument, the later words are ignored and the run behaves as usual;
// StartSplit sends standard error to its own file so the traces can be checked apart from the
// screens.
TEST(DiagDebugTest, DebugFirstTurnsOnTheLibraryTracesOnStandardError) {
    DiagRun run;
    run.WriteRack(E2eRack({{kQuad}}));
    ASSERT_TRUE(run.StartSplit({"debug", "more", "arguments"}));
    ASSERT_TRUE(run.PassNotice()) << run.Out();
    ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
    ASSERT_TRUE(run.WaitExit(30)) << run.Out();
    EXPECT_EQ(run.Status(), 0);

    const std::string err = run.Stderr();
    EXPECT_TRUE(err.starts_with("OpenNuvrelDevice returning ")) << err;
    EXPECT_NE(err.find("pciFind: found 1 cards\n"), std::string::npos) << err;
    EXPECT_NE(err.find("pciFind: controller[0].devID = 0x67: 1 ASICs\n"), std::string::npos) << err;
    EXPECT_NE(err.find("InitAsic Start\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Entering SetBaudRate\n"), std::string::npos) << err;
    // The last trace line must name what the first one returned: "OpenNuvrelDevice returning " is
    // 27 characters, so the substring runs from index 27 to the next space. If the first line read
    // "OpenNuvrelDevice returning 5 ...", the expected last line would be "CloseNuvrelDevice
    // closing 5 \n".
    EXPECT_TRUE(err.ends_with("CloseNuvrelDevice closing " + err.substr(27, err.find(' ', 27) - 27) + " \n")) << err;
    // The screens carry none of it, and the terminal is still reset in debug mode.
    const std::string& out = run.Out();
    EXPECT_EQ(out.find("Entering"), std::string::npos) << out;
    EXPECT_EQ(out.find("NuvrelDevice"), std::string::npos) << out;
    // The screens still open with the ESC c terminal reset and close with the eject line.
    EXPECT_TRUE(out.starts_with("\x1b" "c")) << out;
    EXPECT_TRUE(out.ends_with(kDiagEject)) << out;
}

TEST(DiagDebugTest, OnlyTheExactWordTurnsItOn) {
    // Upper case, mixed case and a longer word must all leave the traces off.
    for (const char* word : {"DEBUG", "debugx", "Debug"}) {
        SCOPED_TRACE(word);
        // Each word gets a run name of its own, built from the word.
        DiagRun run(std::string("DiagDebugTest.NotDebug_") + word);
        run.WriteRack(E2eRack({{kQuad}}));
        ASSERT_TRUE(run.StartSplit({word}));
        ASSERT_TRUE(run.PassNotice()) << run.Out();
        ASSERT_TRUE(run.Answer(kDiagProductPrompt, "q"));
        ASSERT_TRUE(run.WaitExit(30)) << run.Out();
        EXPECT_EQ(run.Status(), 0);
        // An empty file shows that nothing at all went to standard error.
        EXPECT_EQ(run.Stderr(), "");
        EXPECT_TRUE(run.Out().ends_with(kDiagEject)) << run.Out();
    }
}

}  // namespace
