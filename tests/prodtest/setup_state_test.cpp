// The program state shared by the production stages: entered types, the
// failed mark and the card type table's properties the tests rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "prod_state.h"

namespace {

class ProdStateTest : public ::testing::Test {
protected:
    // Every test starts from zeroed controllers and results, because several check that untouched
    // neighbours still read 0 or nullptr.
    void SetUp() override {
        memset(Controllers, 0, sizeof Controllers);
        ClearResultTable();
    }
};

// One call fills the result record's type pointer and row and the controller's card; positions 4
// and 6 around it stay empty.
TEST_F(ProdStateTest, EnteredTypeIsWrittenInItsThreePlacesTogether) {
    SetEnteredType(5, 17);
    EXPECT_EQ(CardResults[5].enteredType, &CardTypeTable[17]);
    EXPECT_EQ(CardResults[5].enteredTypeIndex, 17);
    EXPECT_EQ(Controllers[5].card, 17);
    EXPECT_EQ(Controllers[4].card, 0);
    EXPECT_EQ(CardResults[6].enteredType, nullptr);
}

TEST_F(ProdStateTest, EnteredTypeOutsideTheTablesChangesNothing) {
    const struct {
        int position, row;
    } cases[] = {{-1, 3}, {kMaxCards, 3}, {0, -1}, {0, CardTypeCount}};
    for (const auto& c : cases) SetEnteredType(c.position, c.row);
    for (int i = 0; i < kMaxCards; ++i) {
        EXPECT_EQ(CardResults[i].enteredType, nullptr);
        EXPECT_EQ(Controllers[i].card, 0);
    }
}

TEST_F(ProdStateTest, CardKeepsTheFirstReasonItWasMarkedWith) {
    Controllers[2].index = 2;
    Controllers[2].physical_slot = 6;
    CardResult* result = CardResultOf(&Controllers[2]);
    ASSERT_EQ(result, &CardResults[2]);

    EXPECT_EQ(MarkCardFailed(result, "Modem Control Test Failed. ", &CardTypeTable[9], &Controllers[2]), 1);
    // A second mark returns 0 and keeps the first reason, type and controller, whatever it passes.
    EXPECT_EQ(MarkCardFailed(result, "IO Transfer Test Failed", &CardTypeTable[0], &Controllers[0]), 0);

    EXPECT_EQ(result->status, -1);
    EXPECT_STREQ(result->failureText, "Modem Control Test Failed. ");
    EXPECT_STREQ(result->typeName, "7310240 Hal quad (4P) RJ45");
    // The card number is the physical slot plus one: slot 6 gives 7.
    EXPECT_EQ(result->cardNumber, 7);
    EXPECT_EQ(result->controllerIndex, 2);
}

TEST_F(ProdStateTest, ResultOfAControllerOutsideTheTableIsNone) {
    Controllers[0].index = -1;
    EXPECT_EQ(CardResultOf(&Controllers[0]), nullptr);
    Controllers[0].index = kMaxCards;
    EXPECT_EQ(CardResultOf(&Controllers[0]), nullptr);
    // With no record, MarkCardFailed returns 0 instead of marking anything.
    EXPECT_EQ(MarkCardFailed(CardResultOf(&Controllers[0]), "x", nullptr, &Controllers[0]), 0);
}

TEST(CardTypeTableTest, BoardRowsComeFirstWithDistinctDeviceIds) {
    std::set<int> ids;
    for (int row = 0; row < CardTypeCount; ++row) {
        const CardType& t = CardTypeTable[row];
        const bool board = row < CardTypeBoardRows;
        EXPECT_EQ(t.testType, board ? CARD : INTERFACE) << t.name;
        EXPECT_EQ(t.isCard, board ? 1 : 0) << t.name;
        // secondAsic is set for the 32-port rows and for no other row.
        EXPECT_EQ(t.secondAsic, t.ports == 32 ? 1 : 0) << t.name;
        // Each name must fit its array with its terminating zero.
        EXPECT_LT(strlen(t.name), sizeof t.name);
        // Board rows must have distinct device ids; interface rows may share one of the two
        // values.
        if (board) EXPECT_TRUE(ids.insert(t.deviceId).second) << t.name;
        else EXPECT_TRUE(t.deviceId == 0x43 || t.deviceId == 0x41) << t.name;
        // Only the SMPTE board lacks RS232 and RS485.
        EXPECT_EQ(t.modes, row == 8 ? kModeRs422 : kModeRs232 | kModeRs422 | kModeRs485) << t.name;
    }
    EXPECT_EQ(CardTypeAt(-1), nullptr);
    EXPECT_EQ(CardTypeAt(CardTypeCount), nullptr);
    // In-range rows come back as their own table entry.
    EXPECT_EQ(CardTypeAt(21), &CardTypeTable[21]);
}

}  // namespace
