// The EEPROM stage against simulated boards: which cards are programmed, with
// which bytes, and how write, read-back and compare failures are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "eeprom_check.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class EepromStageTest : public CycleFixture {
protected:
    std::string Run() {
        CaptureStdout();
        CheckEpromData();
        return GetCapturedStdout();
    }

    // The data bytes of an EEPROM write, as hex, from the record as received.
    static std::string WrittenHex(const SimTraceLine& line, int length) {
        return line.raw.substr(16, static_cast<size_t>(length) * 2);
    }

    static std::vector<SimTraceLine> Ops(const std::string& op) {
        std::vector<SimTraceLine> out;
        for (const SimTraceLine& l : Requests("ReqEeprom"))
            if (Extra(l, "op") == op) out.push_back(l);
        return out;
    }
};

TEST_F(EepromStageTest, ProgrammedEepromsAreLeftAlone) {
    // The standard image carries the mark at byte 14, the Quad/Octa image at byte 4.
    Load(RackOf({{0x43, "standard"}, {0x45, "quadocta"}}), {kRowZep16, kRowZepOcta});
    std::string out = Run();
    EXPECT_EQ(out,
              " Checking EPROM data of card in slot = 2\n"
              " Checking EPROM data of card in slot = 4\n");
    EXPECT_EQ(EepromProgrammed, 0);
    EXPECT_EQ(EepromError, 0);
    EXPECT_TRUE(Ops("0").empty());  // no write
    auto reads = Ops("1");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(Extra(reads[0], "asked"), "128");
    EXPECT_TRUE(Logged().empty());
}

TEST_F(EepromStageTest, BlankEepromsGetTheImageOfTheEnteredType) {
    // The second board reports 0x43 but is entered as the Octa: it gets the
    // Octa's image, never one built from the reported device id.
    Load(RackOf({{0x43, "blank"}, {0x43, "blank"}}), {kRowZep16, kRowZepOcta});
    std::string out = Run();
    EXPECT_EQ(out,
              " Checking EPROM data of card in slot = 2\n"
              " EPROM programming started for card in slot 2\n"
              " EPROM programming finished for card 2\n"
              " Checking EPROM data of card in slot = 4\n"
              " EPROM programming started for card in slot 4\n"
              " EPROM programming finished for card 4\n");
    EXPECT_EQ(EepromProgrammed, 1);
    EXPECT_EQ(EepromError, 0);
    auto writes = Ops("0");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].ctl, 0);
    EXPECT_EQ(Extra(writes[0], "asked"), "16");
    EXPECT_EQ(WrittenHex(writes[0], 16), "001e7c43000b1e7c43001201002206ff");
    EXPECT_EQ(writes[1].ctl, 1);
    EXPECT_EQ(Extra(writes[1], "asked"), "6");
    EXPECT_EQ(WrittenHex(writes[1], 6), "1201002206ff");
    // The rest of the write record's data area goes out zero.
    EXPECT_EQ(writes[1].raw.substr(16 + 12, 244), std::string(244, '0'));
    // Each card: set card, reset, the 128-byte look, the write, the read-back.
    auto reads = Ops("1");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(Extra(reads[1], "asked"), "16");
    EXPECT_EQ(Extra(reads[3], "asked"), "6");
    EXPECT_EQ(Requests("ReqSetCard").size(), 2u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(CardResults[i].status, 0);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(EepromStageTest, FailingWriteIsStillReadBackAndCompared) {
    Load(RackOf({{0x43, "blank", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"}}),
         {kRowZep16});
    std::string out = Run();
    EXPECT_NE(out.find(" EPROM programming finished with errors for card 2\n"), std::string::npos) << out;
    EXPECT_EQ(EepromProgrammed, 0);
    EXPECT_EQ(EepromError, 1);
    // Nothing was written: the blank read-back (16 x FF) differs at position 1.
    std::vector<std::string> expected = {"2/0/EPROM/Write failed.",
                                         "2/0/EPROM/EPROM comparison failed at position 1: " +
                                             std::string(16, '\xff')};
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(CardResults[0].status, -1);
    EXPECT_STREQ(CardResults[0].failureText, "ERROR: EPROM PROGRAMMING FAILED!");
    EXPECT_STREQ(CardResults[0].typeName, "7310114 Zep 16 port ext I/F");
    EXPECT_EQ(CardResults[0].cardNumber, 2);
    EXPECT_EQ(CardResults[0].controllerIndex, 0);
}

TEST_F(EepromStageTest, FailingReadBackAfterAGoodWriteSetsBothFlags) {
    // The look for the mark is read 1, the read-back read 2.
    Load(RackOf({{0x45, "blank",
                  R"(, "faults": [{"req": "ReqEeprom", "op": "read", "nth": 2, "errno": "EIO"}])"}}),
         {kRowZepOcta});
    std::string out = Run();
    EXPECT_EQ(EepromProgrammed, 1);
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(Logged(), std::vector<std::string>{"2/0/EPROM/Read failed."});
    EXPECT_EQ(CardResults[0].status, -1);
    EXPECT_NE(out.find("finished with errors for card 2"), std::string::npos);
}

TEST_F(EepromStageTest, FailedLookCountsAsNotProgrammed) {
    Load(RackOf({{0x43, "standard",
                  R"(, "faults": [{"req": "ReqEeprom", "op": "read", "nth": 1, "errno": "EIO"}])"}}),
         {kRowZep16});
    std::string out = Run();
    EXPECT_NE(out.find(" EPROM programming started for card in slot 2\n"), std::string::npos);
    EXPECT_EQ(EepromProgrammed, 1);
    EXPECT_EQ(EepromError, 0);
    EXPECT_EQ(CardResults[0].status, 0);
}

TEST_F(EepromStageTest, ReadBackDifferingInByteThreeIsReportedAtPositionTwo) {
    Load(RackOf({{0x43, "blank", R"(, "eepromFault": {"offset": 3, "xor": 1})"}}), {kRowZep16});
    Run();
    EXPECT_EQ(EepromProgrammed, 1);
    EXPECT_EQ(EepromError, 1);
    // Byte 0 of the read-back is zero, so the text after the colon is empty.
    EXPECT_EQ(Logged(), std::vector<std::string>{"2/0/EPROM/EPROM comparison failed at position 2: "});
}

TEST_F(EepromStageTest, AnEarlierFailureDoesNotFailTheNextCard) {
    Load(RackOf({{0x43, "blank", R"(, "faults": [{"req": "ReqEeprom", "op": "write", "errno": "EIO"}])"},
                 {0x43, "blank"}}),
         {kRowZep16, kRowZep16});
    std::string out = Run();
    EXPECT_NE(out.find(" EPROM programming finished with errors for card 2\n"), std::string::npos);
    EXPECT_NE(out.find(" EPROM programming finished for card 4\n"), std::string::npos);
    EXPECT_EQ(EepromProgrammed, 1);
    EXPECT_EQ(EepromError, 1);
    EXPECT_EQ(CardResults[0].status, -1);
    EXPECT_EQ(CardResults[1].status, 0);
}

TEST_F(EepromStageTest, AnInterfaceTypeEndsTheStage) {
    Load(RackOf({{0x43, "blank"}, {0x43, "blank"}}), {kRowZep16, kRowIntf16});
    std::string out = Run();
    EXPECT_EQ(out.find("slot = 4"), std::string::npos) << out;
    EXPECT_EQ(Ops("0").size(), 1u);
}

TEST_F(EepromStageTest, DebugModeShowsTheControllerConfiguration) {
    Load(RackOf({{0x61, "standard"}}), {kRowZep16});
    DebugMode = 1;
    std::string out = Run();
    EXPECT_EQ(out,
              " Checking EPROM data of card in slot = 2\n"
              "\n*** CONTROLLER CONFIGURATION ***\n"
              "physical slot                 = 1\n"
              "Device ID                             = 61\n"
              "Has 2 ASICS                           = 1\n"
              "Card#                                 = 2\n"
              "Index                                 = 0\n");
}

}  // namespace
