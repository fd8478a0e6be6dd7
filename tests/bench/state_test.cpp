// The card type table and its lookup, the card record helpers, the failure log
// and the results screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bench_state.h"
#include "test_results.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Each test starts and ends with debug mode off, MessageShown at zero, no configured cards and an
// empty failure log, because all of these are globals shared by every test in the binary.
class BenchStateTest : public ::testing::Test {
protected:
    // Zeroing Controllers and CardStatsTable clears every record's controller pointer and devID,
    // so records that AddCard has not filled match no probe.
    void SetUp() override {
        DebugMode = 0;
        MessageShown = 0;
        CardCount = 0;
        memset(Controllers, 0, sizeof Controllers);
        memset(CardStatsTable, 0, sizeof CardStatsTable);
        ClearFailureLog();
    }
    // TearDown clears the log again so the next test does not inherit slots that are still filled,
    // for example the 4096 messages left by the capacity test.
    void TearDown() override {
        DebugMode = 0;
        MessageShown = 0;
        CardCount = 0;
        ClearFailureLog();
    }

    // Configures card i as the controller with this devID and index.
    void AddCard(int devId, int index) {
        // The post-increment puts cards in records 0, 1, 2… in the order they are added. The new
        // CardCount is the number of records that FindCardStats and ShowTestResults look at.
        const int i = CardCount++;
        Controllers[i].devID = devId;
        Controllers[i].index = index;
        CardStatsTable[i].controller = &Controllers[i];
        CardStatsTable[i].currentController = &Controllers[i];
    }

    // The capture has to start before ShowTestResults, and GetCapturedStdout ends it, so the
    // returned string holds only the results screen.
    std::string Results() {
        CaptureStdout();
        ShowTestResults();
        return GetCapturedStdout();
    }
};

// The loop checks rows by index, so it pins the table's order as well as its contents. The index
// is the row number that FindCardTypeById returns.
TEST_F(BenchStateTest, CardTypeTableRows) {
    struct Row {
        int ports, deviceId, secondAsic;
        const char* name;
        int connector, quadOcta;
    };
    // kCardTypeCount sizes the array. If the table gains a row and this list does not, the extra
    // rows here are zero-filled and fail on the name comparison.
    const Row rows[kCardTypeCount] = {
        {8, 0x40, 0, "7310100 Zephyrin Octa RJ45", 1, 1},
        {32, 0x41, 1, "7310107 Zephyrin 32 Ext Intf", 2, 0},
        {8, 0x42, 0, "7310121 Zephyrin 8  EXT Intf", 2, 0},
        {16, 0x43, 0, "7310114 Zephyrin 16 Ext Intf", 2, 0},
        {4, 0x44, 0, "7310100 Zephyrin Quad", 2, 1},
        {8, 0x45, 0, "7310100 Zephyrin Octa", 2, 1},
        {4, 0x46, 0, "7310121 Zephyrin 4  Ext Intf", 2, 0},
        {8, 0x60, 0, "7310184 Halcyon Octa RJ45", 1, 1},
        {32, 0x61, 1, "7310177 Halcyon 32 Ext Intf", 2, 0},
        {8, 0x62, 0, "7310163 Halcyon 8  Ext Intf", 2, 0},
        {16, 0x63, 0, "7310170 Halcyon 16 Ext Intf", 2, 0},
        {4, 0x64, 0, "7310184 Halcyon Quad", 2, 1},
        {8, 0x65, 0, "7310184 Halcyon Octa", 2, 1},
        {4, 0x66, 0, "731xxxx Halcyon 4  Ext Intf", 2, 0},
        {4, 0x67, 0, "7310240 Halcyon 4J RJ45", 1, 0},
        {8, 0x68, 0, "7310247 Halcyon 8J RJ11", 4, 0},
        {8, 0x72, 0, "7310191 Halcyon Octa SMPTE", 2, 0},
    };
    for (int i = 0; i < kCardTypeCount; ++i) {
        SCOPED_TRACE(i);
        const CardType& t = CardTypeTable[i];
        EXPECT_EQ(t.ports, rows[i].ports);
        EXPECT_EQ(t.deviceId, rows[i].deviceId);
        EXPECT_EQ(t.secondAsic, rows[i].secondAsic);
        EXPECT_STREQ(t.name, rows[i].name);
        EXPECT_EQ(t.connector, rows[i].connector);
        EXPECT_EQ(t.quadOctaEeprom, rows[i].quadOcta);
    }
}

TEST_F(BenchStateTest, FindCardTypeById) {
    struct Case {
        int id, row;
    };
    // Ids in the table give their row, for example 0x45 gives 5 and 0x72 gives the last row, 16.
    // Absent ids, 0 and -1 give -1. 0x145 also gives -1 even though its low byte is 0x45, so the
    // whole id is compared.
    const Case cases[] = {{0x45, 5}, {0x41, 1}, {0x40, 0}, {0x72, 16}, {0x66, 13},
                          {0x47, -1}, {0, -1}, {-1, -1}, {0x145, -1}};
    for (const Case& c : cases) EXPECT_EQ(FindCardTypeById(c.id), c.row) << std::hex << c.id;
}

TEST_F(BenchStateTest, FindCardStatsMatchesDevIdAndIndexAmongConfiguredCards) {
    AddCard(0x43, 0);
    AddCard(0x43, 1);
    AddCard(0x61, 2);
    Controller probe{};
    struct Case {
        int devId, index, position;
    };
    // {0x61, 1} has a configured devID but the wrong index, and {0x43, 2} pairs the third card's
    // index with the first cards' devID. Both give -1, so a match needs both fields.
    const Case cases[] = {{0x43, 0, 0}, {0x43, 1, 1}, {0x61, 2, 2}, {0x61, 1, -1}, {0x43, 2, -1}};
    for (const Case& c : cases) {
        probe.devID = c.devId;
        probe.index = c.index;
        EXPECT_EQ(FindCardStats(&probe), c.position) << c.devId << "/" << c.index;
    }
    // A record beyond the configured cards is not looked at.
    CardStatsTable[3].controller = &Controllers[3];
    Controllers[3].devID = 0x45;
    Controllers[3].index = 3;
    probe.devID = 0x45;
    probe.index = 3;
    // Record 3 matches exactly, but CardCount is 3, so the search stops after record 2.
    EXPECT_EQ(FindCardStats(&probe), -1);
    // A null probe gives -1 instead of being dereferenced.
    EXPECT_EQ(FindCardStats(nullptr), -1);
}

TEST_F(BenchStateTest, MarkCardFailedKeepsTheLastTextCutToTheField) {
    CardStats card{};
    // The failure mark is -1. A second call replaces the text instead of appending to it.
    MarkCardFailed(&card, "IO Transfer Test Failed");
    EXPECT_EQ(card.failed, -1);
    EXPECT_STREQ(card.failureText, "IO Transfer Test Failed");
    MarkCardFailed(&card, "Interrupt test failed.");
    EXPECT_STREQ(card.failureText, "Interrupt test failed.");
    const std::string longText(100, 'x');
    MarkCardFailed(&card, longText.c_str());
    // 100 characters come back as 79, which leaves room in the field for the terminating null.
    EXPECT_EQ(std::string(card.failureText), std::string(79, 'x'));
}

TEST_F(BenchStateTest, ResultsScreenListsCardsThenMessages) {
    AddCard(0x43, 0);
    AddCard(0x43, 1);
    // Only card 1 is marked, so card 0 prints as passed.
    MarkCardFailed(&CardStatsTable[1], "IO Transfer Test Failed");
    LogFailure("%2d:%2d FAIL: DTR=%s GetDsrState()==%s", 1, 3, "active", "inactive");
    LogFailure("second %d", 2);
    // Each card line starts with a newline. The list is followed by a blank line, then each
    // message is printed with one leading space and a trailing newline. "%2d:%2d" with 1 and 3
    // gives " 1: 3", and with the space that becomes "  1: 3".
    EXPECT_EQ(Results(),
              "\n 0 - passed"
              "\n 1 - ***FAILED*** IO Transfer Test Failed"
              "\n\n"
              "  1: 3 FAIL: DTR=active GetDsrState()==inactive\n"
              " second 2\n");
}

TEST_F(BenchStateTest, ResultsScreenWithoutCardsOrMessages) {
    // With no cards and no messages, only the two newlines that separate the card list from the
    // messages are printed.
    EXPECT_EQ(Results(), "\n\n");
    AddCard(0x67, 0);
    CardStatsTable[0].failed = 1;  // the single-port loopback's mark
    snprintf(CardStatsTable[0].failureText, sizeof CardStatsTable[0].failureText, "%s", "Loopback");
    // A mark of 1 shows as ***FAILED*** just as -1 does, so any nonzero mark counts as a failure.
    EXPECT_EQ(Results(), "\n 0 - ***FAILED*** Loopback\n\n");
}

TEST_F(BenchStateTest, ResultsScreenSkipsEmptyMessages) {
    // The empty message still takes a slot, so count is 2, but the screen prints no line for it.
    LogFailure("%s", "");
    LogFailure("kept");
    EXPECT_EQ(FailureLog.count, 2);
    EXPECT_EQ(Results(), "\n\n kept\n");
}

TEST_F(BenchStateTest, LogKeeps4096MessagesAndDropsTheNext) {
    for (int i = 0; i < kFailureLogCapacity; ++i) LogFailure("message %d", i);
    EXPECT_EQ(FailureLog.count, kFailureLogCapacity);
    // This 4097th message is dropped: the count stays at 4096 and no slot is overwritten, so slot
    // 0 still holds the first message.
    LogFailure("one too many");
    EXPECT_EQ(FailureLog.count, kFailureLogCapacity);
    EXPECT_STREQ(FailureLog.slots[0], "message 0");
    EXPECT_STREQ(FailureLog.slots[kFailureLogCapacity - 1], "message 4095");
    const std::string out = Results();
    EXPECT_EQ(out.find("one too many"), std::string::npos);
    EXPECT_NE(out.find(" message 4095\n"), std::string::npos);

    // Clearing empties every slot, including the last one, so old text cannot show through, and
    // the next message starts again at slot 0.
    ClearFailureLog();
    EXPECT_EQ(FailureLog.count, 0);
    EXPECT_EQ(FailureLog.slots[kFailureLogCapacity - 1][0], '\0');
    LogFailure("after clearing");
    EXPECT_STREQ(FailureLog.slots[0], "after clearing");
}

TEST_F(BenchStateTest, LongMessageIsStoredCutAndPrintedWholeInDebugMode) {
    DebugMode = 1;
    const std::string text(150, 'a');
    CaptureStdout();
    LogFailure("%s<end>", text.c_str());
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, text + "<end>");  // nothing added, not even a newline
    // The slot holds 119 characters, while stdout got the full 155-character text. The print is
    // made from the formatted message, not from the stored copy.
    EXPECT_EQ(std::string(FailureLog.slots[0]), std::string(119, 'a'));
    EXPECT_EQ(MessageShown.load(), 1);
}

TEST_F(BenchStateTest, DebugModePrintsOnlyTheFirstMessageWhileOneIsShown) {
    struct Step {
        bool clearShownFirst;
        const char* message;
        const char* printed;
    };
    // While MessageShown is 1, later messages are stored but not printed. Resetting it before
    // "fourth" lets exactly one more message print.
    const Step steps[] = {
        {false, "first", "first"},
        {false, "second", ""},
        {false, "third", ""},
        {true, "fourth", "fourth"},
        {false, "fifth", ""},
    };
    DebugMode = 1;
    for (const Step& s : steps) {
        if (s.clearShownFirst) MessageShown = 0;
        CaptureStdout();
        LogFailure("%s", s.message);
        EXPECT_EQ(GetCapturedStdout(), s.printed) << s.message;
        // MessageShown stays 1 after every step. Suppressed messages do not change it.
        EXPECT_EQ(MessageShown.load(), 1);
    }
    EXPECT_EQ(FailureLog.count, 5);  // all of them are stored
    EXPECT_STREQ(FailureLog.slots[4], "fifth");
}

TEST_F(BenchStateTest, OutsideDebugModeNothingIsPrinted) {
    // DebugMode is 0 here, as SetUp left it.
    CaptureStdout();
    LogFailure("quiet %d", 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    // MessageShown is untouched outside debug mode, so switching to debug mode later still prints
    // the next message.
    EXPECT_EQ(MessageShown.load(), 0);
}

TEST_F(BenchStateTest, FullLogStillPrintsInDebugMode) {
    // The log is filled in quiet mode so that none of these messages reaches stdout.
    for (int i = 0; i < kFailureLogCapacity; ++i) LogFailure("m");
    DebugMode = 1;
    CaptureStdout();
    LogFailure("dropped but shown");
    // Printing happens even though the log is full and drops the message, so printing does not
    // depend on capacity.
    EXPECT_EQ(GetCapturedStdout(), "dropped but shown");
    EXPECT_EQ(FailureLog.count, kFailureLogCapacity);
}

TEST_F(BenchStateTest, NamesAndStartingSettings) {
    // Names are indexed by test number; TestAsicMemory is 7.
    const char* names[kTestCount] = {"IO",           "ASIC",       "SHOW EEPROM",          "CLEAR EEPROM",
                                     "WRITE EEPROM", "INTERRUPTS", "SINGLE PORT LOOPBACK", "ASIC MEMORY"};
    for (int t = 0; t < kTestCount; ++t) EXPECT_STREQ(TestNames[t], names[t]);
    EXPECT_STREQ(TestNames[TestAsicMemory], names[7]);
    const char* modes[] = {"RS232", "RS422", "RS485"};
    // Codes are not consecutive, so a menu position m has to be turned into a code through the
    // table, not as m + 1.
    const int codes[] = {1, 2, 5};
    ASSERT_EQ(kInterfaceModeMenuCount, 3);
    for (int m = 0; m < kInterfaceModeMenuCount; ++m) {
        EXPECT_STREQ(InterfaceModeTable[m].name, modes[m]);
        EXPECT_EQ(InterfaceModeTable[m].code, codes[m]);
    }
    // The starting InterfaceMode is 1, RS232's code.
    EXPECT_EQ(InterfaceMode, 1);
    EXPECT_STREQ(kBenchVersion, "2.10");
}

}  // namespace
