// The mix check and the ID check of interface cycles, on a hand-made
// controller array (no driver needed).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "prod_state.h"
#include "test_cycle.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Each test starts from a zeroed controller array and an empty result table, and DebugMode is
// cleared both before and after, so one test's debug output or boards can never reach the next.
class IdCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(Controllers, 0, sizeof Controllers);
        ClearResultTable();
        DebugMode = 0;
    }
    void TearDown() override { DebugMode = 0; }

    // Builds one controller by hand: device id, physical slot and an index equal to its position,
    // then records the entered card type row for that position, with no driver involved.
    static void Board(int position, int devID, int physicalSlot, int enteredRow) {
        Controllers[position].devID = devID;
        Controllers[position].physical_slot = physicalSlot;
        Controllers[position].index = position;
        SetEnteredType(position, enteredRow);
    }
};

TEST_F(IdCheckTest, MixOfEnteredTypes) {
    struct Case {
        std::vector<int> rows;
        bool cards, interfaces;
    };
    // Rows 2 and 11 stand for a card type and an interface type, and row 17 also counts as an
    // interface. An empty list reports neither kind.
    const Case cases[] = {{{2, 2}, true, false}, {{11, 17}, false, true}, {{2, 11}, true, true}, {{}, false, false}};
    for (const Case& c : cases) {
        // Cleared per case so that entered types left by the previous case cannot count in this
        // one.
        ClearResultTable();
        for (size_t i = 0; i < c.rows.size(); ++i) SetEnteredType(static_cast<int>(i), c.rows[i]);
        CycleMix mix = CycleMixOf(static_cast<int>(c.rows.size()));
        EXPECT_EQ(mix.cards, c.cards);
        EXPECT_EQ(mix.interfaces, c.interfaces);
    }
}

TEST_F(IdCheckTest, OkCorrectedAndUnknownBoards) {
    // Controllers are printed numbered from 1. A corrected board also prints its device id and
    // slot, while an unknown id prints nothing at all.
    Board(0, 0x43, 3, 11);  // 16-port interface on its 16-port host: OK
    Board(1, 0x41, 5, 11);  // the same type on a 32-port host: CORRECTED
    Board(2, 0x99, 7, 11);  // a device id no board row has: no line
    // The check is called with a count of 3, so position 3 is never looked at.
    Board(3, 0x41, 9, 17);  // not under test
    CaptureStdout();
    // True here because one board was corrected. The next test returns false when every board
    // matches.
    EXPECT_TRUE(CheckControllerIds(3));
    EXPECT_EQ(GetCapturedStdout(),
              " Controller 1 Configuration Check = OK\n"
              " Controller 2 Configuration Check = CORRECTED\n"
              " Device ID                            = 41\n"
              " Slot                                 = 5\n");
    // Only the entered type reference changes; the controller's card field,
    // which the card thread and the summary read, keeps the type as entered.
    EXPECT_EQ(CardResults[1].enteredType, &CardTypeTable[1]);
    EXPECT_EQ(CardResults[1].enteredTypeIndex, 11);
    EXPECT_EQ(Controllers[1].card, 11);
    EXPECT_EQ(CardResults[0].enteredType, &CardTypeTable[11]);
    EXPECT_EQ(CardResults[2].enteredType, &CardTypeTable[11]);
}

TEST_F(IdCheckTest, NoCorrectionWhenEveryBoardMatches) {
    // Slot 0 is accepted like any other slot.
    Board(0, 0x43, 0, 13);
    Board(1, 0x41, 1, 17);  // 32P rackmount on its 32-port host
    CaptureStdout();
    EXPECT_FALSE(CheckControllerIds(2));
    EXPECT_EQ(GetCapturedStdout(),
              " Controller 1 Configuration Check = OK\n"
              " Controller 2 Configuration Check = OK\n");
}

TEST_F(IdCheckTest, DebugModeDumpsTheConfigurationInstead) {
    Board(0, 0x43, 2, 11);
    Board(1, 0x41, 4, 11);
    Controllers[1].has_2nd_asic = 1;
    // In debug mode the OK/CORRECTED lines give way to a dump per controller and card. Card 1's
    // dump already shows the corrected row's name, ASIC count and test type 0.
    DebugMode = 1;
    CaptureStdout();
    EXPECT_TRUE(CheckControllerIds(2));
    EXPECT_EQ(GetCapturedStdout(),
              "\n*** CONTROLLER CONFIGURATION 0 ***\n"
              "Slot                                  = 2\n"
              "Device ID                             = 43\n"
              "Has 2 ASICS                           = 0\n"
              "\n*** CARD 0 CONFIGURATION ***\n"
              "Number of ports                       = 16\n"
              "Device ID                             = 43\n"
              "Number of ASICS                       = 0\n"
              "Name                                  = 7310128 16P DB9 Intf\n"
              "Connector                             = 2\n"
              "RSModes                               = 7\n"
              "Test Type (0 = CARD)  = 1\n"
              "\n*** CONTROLLER 1 CONFIGURATION ***\n"
              "Slot                                  = 4\n"
              "Device ID                             = 41\n"
              "Has 2 ASICS                           = 1\n"
              "\n*** CARD 1 CONFIGURATION ***\n"
              "Number of ports                       = 32\n"
              "Device ID                             = 41\n"
              "Number of ASICS                       = 1\n"
              "Name                                  = 7310107 Zep 32 port ext I/F\n"
              "Connector                             = 2\n"
              "RSModes                               = 7\n"
              "Test Type (0 = CARD)  = 0\n");
}

}  // namespace
