// The failure log under concurrent logging, at its capacity, and its cuts.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "failure_log.h"

namespace {

// Work for one thread: the card number it logs under and how many records it writes.
struct Logger {
    int card;
    int records;
};

// Each record's port (n % 32 + 1, so 1-32) and its message are derived from n and the card, so
// CheckedRecords can recompute them.
void* LogMany(void* arg) {
    const Logger* logger = static_cast<const Logger*>(arg);
    for (int n = 0; n < logger->records; ++n)
        LogFailure(-1, logger->card, n % 32 + 1, "PORT I/O", "record %d of card %d", n, logger->card);
    return nullptr;
}

// Logs `perThread` records from each of `threads` threads at once.
void LogFromThreads(int threads, int perThread) {
    // The fixed arrays allow at most 16 threads.
    pthread_t ids[16];
    Logger loggers[16];
    for (int t = 0; t < threads; ++t) {
        loggers[t] = {t + 1, perThread};
        // A failed ASSERT returns only from this helper, leaving any threads already started
        // unjoined.
        ASSERT_EQ(pthread_create(&ids[t], nullptr, LogMany, &loggers[t]), 0);
    }
    for (int t = 0; t < threads; ++t) pthread_join(ids[t], nullptr);
}

// Every used slot holds one complete record, and no record appears twice.
std::set<std::pair<int, std::string>> CheckedRecords() {
    std::set<std::pair<int, std::string>> seen;
    for (int slot = 0; slot < Failures.count; ++slot) {
        const FailureRecord& r = Failures.records[slot];
        EXPECT_EQ(r.code, -1) << "slot " << slot;
        EXPECT_STREQ(r.test, "PORT I/O") << "slot " << slot;
        int n = -1, card = -1;
        // Parsing the message back gives n, from which the port must follow.
        EXPECT_EQ(sscanf(r.message, "record %d of card %d", &n, &card), 2) << "slot " << slot;
        EXPECT_EQ(card, r.card);
        EXPECT_EQ(r.port, n % 32 + 1);
        EXPECT_TRUE(seen.insert({r.card, r.message}).second) << "duplicate " << r.message;
    }
    return seen;
}

class FailureLogTest : public ::testing::Test {
protected:
    // Failures is shared global state, so it is cleared on both sides of each test.
    void SetUp() override { ClearFailureLog(); }
    void TearDown() override { ClearFailureLog(); }
};

TEST_F(FailureLogTest, ConcurrentLoggersKeepEveryRecord) {
    LogFromThreads(8, 2000);
    // 8 × 2000 = 16000 is below capacity, so every attempt must be kept.
    ASSERT_EQ(Failures.count, 16000);
    EXPECT_EQ(CheckedRecords().size(), 16000u);
    // A zero code one past the count shows no thread wrote beyond it.
    EXPECT_EQ(Failures.records[16000].code, 0);  // the next slot is still empty
}

TEST_F(FailureLogTest, ConcurrentLoggersFillTheLogExactlyToItsCapacity) {
    // The 320 surplus attempts must be dropped without a slot written twice or partly.
    LogFromThreads(8, 2600);  // 20800 attempts for 20480 slots
    ASSERT_EQ(Failures.count, kFailureLogSlots);
    EXPECT_EQ(CheckedRecords().size(), static_cast<size_t>(kFailureLogSlots));
}

TEST_F(FailureLogTest, FullLogDropsSilentlyAndTheNextPassStartsAtSlotZero) {
    for (int n = 0; n < kFailureLogSlots; ++n) LogFailure(-1, 1, 1, "EPROM", "failure %d", n);
    ASSERT_EQ(Failures.count, kFailureLogSlots);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // One more record is dropped with no output on stdout or stderr. The count and last record
    // stay as they were.
    LogFailure(-1, 2, 5, "EPROM", "one too many");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Failures.count, kFailureLogSlots);
    EXPECT_STREQ(Failures.records[kFailureLogSlots - 1].message, "failure 20479");
    EXPECT_STREQ(Failures.records[0].message, "failure 0");

    ClearFailureLog();  // start of the next pass
    EXPECT_EQ(Failures.count, 0);
    // Clearing empties the slots themselves, not just the count.
    EXPECT_EQ(Failures.records[kFailureLogSlots - 1].code, 0);
    EXPECT_EQ(Failures.records[kFailureLogSlots - 1].message[0], '\0');
    // Port 0 is accepted, and the new pass starts at slot 0.
    LogFailure(-1, 3, 0, "EPROM", "Write failed.");
    EXPECT_EQ(Failures.count, 1);
    EXPECT_EQ(Failures.records[0].card, 3);
    EXPECT_EQ(Failures.records[0].port, 0);
    EXPECT_STREQ(Failures.records[0].message, "Write failed.");
}

TEST_F(FailureLogTest, RecordHoldsItsFieldsAndTheFormattedMessage) {
    // The message is formatted printf-style from the trailing arguments.
    LogFailure(-1, 4, 7, "PORT I/O", "Compare fail (tx:%02x rx:%02x) location %d mode %s", 0xa5, 0x5a, 0,
               "RS232");
    const FailureRecord& r = Failures.records[0];
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.card, 4);
    EXPECT_EQ(r.port, 7);
    EXPECT_STREQ(r.test, "PORT I/O");
    EXPECT_STREQ(r.message, "Compare fail (tx:a5 rx:5a) location 0 mode RS232");
}

// Input lengths of the test name and message, and how many characters of each must survive.
struct CutCase {
    size_t testLength;
    size_t messageLength;
    size_t keptTest;
    size_t keptMessage;
};

class FailureLogCutTest : public FailureLogTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FailureLogCutTest, LongTextsAreCut) {
    const CutCase& c = GetParam();
    const std::string test(c.testLength, 'T');
    const std::string message(c.messageLength, 'm');
    LogFailure(-1, 1, 1, test.c_str(), "%s", message.c_str());
    const FailureRecord& r = Failures.records[0];
    EXPECT_EQ(std::string(r.test), test.substr(0, c.keptTest));
    EXPECT_EQ(std::string(r.message), message.substr(0, c.keptMessage));
    // The record next to it stays untouched.
    EXPECT_EQ(Failures.records[1].code, 0);
    EXPECT_EQ(Failures.records[1].card, 0);
}

// At 11 and 79 characters text is kept whole. Anything longer is cut to those lengths, and empty
// text stays empty.
INSTANTIATE_TEST_SUITE_P(Cuts, FailureLogCutTest,
                         ::testing::Values(CutCase{11, 79, 11, 79}, CutCase{12, 80, 11, 79},
                                           CutCase{40, 500, 11, 79}, CutCase{0, 0, 0, 0}));

// The comparator returns -1, 0 or 1, ordering by card first and then by port.
TEST(CompareFailureEntriesTest, OrdersByCardThenPort) {
    struct Case {
        int cardA, portA, cardB, portB, expected;
    } cases[] = {
        {1, 7, 2, 3, -1}, {2, 3, 1, 7, 1}, {2, 3, 2, 4, -1}, {2, 4, 2, 3, 1}, {2, 3, 2, 3, 0}, {1, 0, 1, 1, -1},
    };
    for (const Case& c : cases) {
        FailureRecord a{}, b{};
        a.card = c.cardA, a.port = c.portA, b.card = c.cardB, b.port = c.portB;
        strcpy(a.message, "zzz");  // messages play no part in the order
        strcpy(b.message, "aaa");
        EXPECT_EQ(CompareFailureEntries(&a, &b), c.expected)
            << c.cardA << "/" << c.portA << " vs " << c.cardB << "/" << c.portB;
    }
}

}  // namespace
