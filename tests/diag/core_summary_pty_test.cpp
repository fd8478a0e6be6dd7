// The failure summary's page pause on a real terminal: one raw key, no Enter,
// not echoed, and the terminal restored afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tide_pty.h"

namespace {

constexpr int kLimitMs = 20000;
const std::string kMore = std::string(46, ' ') + "[more: press any key to continue]";

// The pause prints its prompt before it switches the terminal to raw mode:
// wait for the switch before typing, so the key is read raw.
bool WaitUntilRaw(const PtySession& s) {
    for (int waited = 0; waited < kLimitMs; waited += 5) {
        if ((s.CurrentSettings().c_lflag & ICANON) == 0) return true;
        usleep(5000);
    }
    return false;
}

TEST(SummaryOnTerminal, EachPauseTakesOneRawKey) {
    PtySession s;
    PtyOptions options;
    options.env = {"LINES=25"};
    ASSERT_TRUE(s.Start({DIAG_PROBE, "summary", "22"}, options));

    ASSERT_TRUE(s.WaitFor("record 20\n" + kMore, kLimitMs)) << s.Output();
    ASSERT_TRUE(WaitUntilRaw(s));
    struct termios raw = s.CurrentSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(s.Pending(), "");

    // A blank: one more record, then the next pause.
    ASSERT_TRUE(s.TypeKeys(" "));
    ASSERT_TRUE(s.WaitFor("\r\x1b[2K\r01    01    PORT I/O     record 21\n" + kMore, kLimitMs)) << s.Output();
    ASSERT_TRUE(WaitUntilRaw(s));
    // Any other key: a new page, and the last record ends the list.
    ASSERT_TRUE(s.TypeKeys("q"));
    ASSERT_TRUE(s.WaitFor("\r\x1b[2K\r01    01    PORT I/O     record 22\n\n\nDONE\n", kLimitMs)) << s.Output();
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_TRUE(s.TerminalRestored());
    EXPECT_EQ(s.Output().find('q'), std::string::npos) << "the key was echoed";
}

TEST(SummaryOnTerminal, NoPauseBeforeTheScreenIsFull) {
    PtySession s;
    PtyOptions options;
    options.env = {"LINES=40"};
    ASSERT_TRUE(s.Start({DIAG_PROBE, "summary", "34"}, options));
    ASSERT_TRUE(s.WaitFor("record 34\n\n\nDONE\n", kLimitMs)) << s.Output();
    EXPECT_EQ(s.Output().find("[more"), std::string::npos) << s.Output();
    ASSERT_TRUE(s.WaitExit(kLimitMs));
    EXPECT_TRUE(s.TerminalRestored());
}

}  // namespace
