// The failure log and the paged failure summary (keys from a file; the raw
// terminal is covered by core_summary_pty_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag_fixture.h"
#include "failure_summary.h"

namespace {

class FailureLogTest : public DiagTest {
protected:
    void SetUp() override {
        DiagTest::SetUp();
        const char* lines = getenv("LINES");
        hadLines_ = lines != nullptr;
        if (hadLines_) savedLines_ = lines;
        unsetenv("LINES");
    }
    void TearDown() override {
        if (hadLines_)
            setenv("LINES", savedLines_.c_str(), 1);
        else
            unsetenv("LINES");
        DiagTest::TearDown();
    }
    bool hadLines_ = false;
    std::string savedLines_;
};

const std::string kHeader =
    "\n\nTEST FAILURE SUMMARY\n\nCARD  PORT  TEST       ERROR\n" + std::string(79, '=') + "\n";
const std::string kMore = std::string(46, ' ') + "[more: press any key to continue]";
const std::string kAfterKey = "\r\x1b[2K\r";
// Raw mode on standard input that is a file, not a terminal, says so first.
const std::string kNoTerminal = "error getting stdin terminal \n";

std::string Row(int n) {
    char text[120];
    snprintf(text, sizeof text, "%02d    %02d    PORT I/O     failure %d\n", 1, 2, n);
    return text;
}

void LogRecords(int count) {
    for (int i = 1; i <= count; ++i) LogFailure(-1, 1, 2, "PORT I/O", "failure %d", i);
}

TEST_F(FailureLogTest, RecordsKeepTheirFieldsWithNameAndMessageCut) {
    LogFailure(-1, 3, 17, "MODEM CTRL", "DSR drive %s failed.", "active  ");
    LogFailure(-1, 1, 1, "A TEST NAME TOO LONG", "%s", std::string(200, 'm').c_str());
    ASSERT_EQ(Failures.count, 2);
    const FailureRecord& first = Failures.records[0];
    EXPECT_EQ(first.code, -1);
    EXPECT_EQ(first.card, 3);
    EXPECT_EQ(first.port, 17);
    EXPECT_STREQ(first.test, "MODEM CTRL");
    EXPECT_STREQ(first.message, "DSR drive active   failed.");
    EXPECT_STREQ(Failures.records[1].test, "A TEST NAME");
    EXPECT_EQ(std::string(Failures.records[1].message), std::string(79, 'm'));
}

TEST_F(FailureLogTest, TheRecordAfterTheLastSlotIsDropped) {
    LogRecords(kFailureLogSlots + 1);
    EXPECT_EQ(Failures.count, kFailureLogSlots);
    EXPECT_STREQ(Failures.records[kFailureLogSlots - 1].message, "failure 5120");
    LogFailure(-1, 9, 9, "STRESS", "late");
    EXPECT_EQ(Failures.count, kFailureLogSlots);
    ClearFailureLog();
    EXPECT_EQ(Failures.count, 0);
    EXPECT_EQ(Failures.records[0].code, 0);
}

TEST_F(FailureLogTest, EmptyLogPrintsTestPassed) {
    EXPECT_EQ(Run("", [] { ShowFailureSummary(); }), "\n\nTEST PASSED\n\n");
}

TEST_F(FailureLogTest, PageHeightFromLines) {
    struct Case {
        const char* value;  // nullptr: unset
        int height;
    };
    for (const Case& c : {Case{nullptr, 25}, Case{"0", 25}, Case{"-5", 25}, Case{"abc", 25}, Case{"", 25},
                          Case{"40", 40}, Case{"  30", 30}, Case{"+12x", 12}, Case{"3", 3},
                          Case{"99999999999", 2147483647}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("LINES", c.value, 1);
        else
            unsetenv("LINES");
        EXPECT_EQ(SummaryPageHeight(), c.height);
    }
}

TEST_F(FailureLogTest, ShortListNeedsNoKey) {
    LogFailure(-1, 2, 5, "INTERRUPT", "No Events Detected.");
    LogFailure(-1, 1, 32, "STRESS", "Stress test failed. Run port test for more info.");
    EXPECT_EQ(Run("", [] { ShowFailureSummary(); }),
              kHeader + "02    05    INTERRUPT     No Events Detected.\n" +
                  "01    32    STRESS     Stress test failed. Run port test for more info.\n" + "\n\n");
}

// Where the pauses fall for a key sequence: the record after which each pause came.
std::vector<int> PausePoints(const std::string& out) {
    std::vector<int> points;
    int record = 0;
    for (size_t at = 0; at < out.size();) {
        if (out.compare(at, kMore.size(), kMore) == 0) {
            points.push_back(record);
            at += kMore.size();
        } else if (out.compare(at, 11, "PORT I/O   ") == 0) {
            ++record;
            at += 11;
        } else {
            ++at;
        }
    }
    return points;
}

TEST_F(FailureLogTest, PagesOfTwentyThenTwentyFourOneMoreAfterABlank) {
    LogRecords(69);
    // Keys: "x" after record 20, "y" after 44, a blank after 68 and after 69.
    const std::string out = Run("xy  ", [] { ShowFailureSummary(); });
    EXPECT_EQ(PausePoints(out), (std::vector<int>{20, 44, 68, 69})) << out;
    // The page break: the pause, then the erased line, then the next record.
    EXPECT_NE(out.find(Row(20) + kMore + kNoTerminal + kAfterKey + Row(21)), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(Row(69) + kMore + kNoTerminal + kAfterKey + "\n\n")) << out;
}

TEST_F(FailureLogTest, LinesSetsThePageHeight) {
    setenv("LINES", "10", 1);
    LogRecords(20);
    const std::string out = Run("aaaa", [] { ShowFailureSummary(); });
    EXPECT_EQ(PausePoints(out), (std::vector<int>{5, 14})) << out;
}

TEST_F(FailureLogTest, EndOfInputAtThePauseCountsAsAKey) {
    // Standard input that is not a terminal and already at its end: the pause
    // must not wait for ever.
    LogRecords(50);
    const std::string out = Run("", [] { ShowFailureSummary(); });
    EXPECT_EQ(PausePoints(out), (std::vector<int>{20, 44})) << out;
    EXPECT_TRUE(out.ends_with(Row(50) + "\n\n")) << out;
}

TEST_F(FailureLogTest, PauseWaitsForAKeyOnInputThatIsNotReadyYet) {
    // Standard input that reports "no data yet" (a non-blocking pipe) rather
    // than end of input: the pause waits for the key.
    LogRecords(21);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    StdoutCapture capture;
    capture.Start();
    // The key is typed 300 ms after this point at the earliest, so a summary
    // that waits for it takes at least that long, however busy the host.
    const auto start = std::chrono::steady_clock::now();
    std::thread typist([writeEnd = fds[1]] {
        usleep(300 * 1000);
        const char key = 'k';
        EXPECT_EQ(write(writeEnd, &key, 1), 1);
        close(writeEnd);
    });
    ShowFailureSummary();
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string out = capture.Stop();
    typist.join();
    // The pause took the key: nothing is left but the end of the input.
    char left = 0;
    const ssize_t after = read(STDIN_FILENO, &left, 1);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(after, 0) << "left unread: " << left;
    EXPECT_EQ(PausePoints(out), (std::vector<int>{20})) << out;
    EXPECT_TRUE(out.ends_with(Row(21) + "\n\n")) << out;
}

TEST_F(FailureLogTest, EmptySlotsAreSkippedWhereverTheyAre) {
    LogRecords(3);
    Failures.records[1].code = 0;
    const std::string out = Run("", [] { ShowFailureSummary(); });
    EXPECT_EQ(out, kHeader + Row(1) + Row(3) + "\n\n");
}

}  // namespace
