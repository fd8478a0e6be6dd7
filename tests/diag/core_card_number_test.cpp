// Card numbers in failure records come from the controller's index, not from
// the card's position; and a type without any mode cancels the interrupt
// test. Shown on hand-made records with no driver behind the descriptor, so
// every request fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag_fixture.h"
#include "modem_control_test.h"
#include "port_interrupt_test.h"

namespace {

using CardNumberTest = DiagTest;

constexpr int kNoDevice = -1;

Controller HandMade(int index) {
    Controller controller;
    memset(&controller, 0, sizeof controller);
    controller.index = index;
    return controller;
}

TEST_F(CardNumberTest, ModemControlRecordsCarryTheIndexPlusOne) {
    Controller controller = HandMade(6);
    int result = 0;
    const std::string out = Run("", [&] { result = ModemControlTest(kNoDevice, &controller, 4, kConnectorRj11); });
    EXPECT_EQ(result, -1);
    // Every read fails, so both levels of both checks fail.
    EXPECT_EQ(LoggedFailures(), (std::vector<LoggedFailure>{{7, 5, "MODEM CTRL", "CTS drive inactive failed."},
                                                            {7, 5, "MODEM CTRL", "CD drive inactive failed."},
                                                            {7, 5, "MODEM CTRL", "CTS drive active   failed."},
                                                            {7, 5, "MODEM CTRL", "CD drive active   failed."}}));
    EXPECT_NE(out.find("ERROR: Port 5 CTS inactive"), std::string::npos) << out;
}

TEST_F(CardNumberTest, InterruptTestWithoutAModeIsCancelled) {
    Controller controller = HandMade(2);
    CardType type = CardTypeTable[0];
    type.modes = 0;
    strcpy(type.name, "Board without modes");
    int result = 0;
    const std::string out = Run("", [&] { result = PortInterruptTest(kNoDevice, &controller, &type, 0); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "\nERROR: Cancelling Interrupt Test - Unable to determine correct RS Mode of Board without modes.\n");
    EXPECT_EQ(LoggedFailures(),
              (std::vector<LoggedFailure>{{3, 1, "INTERRUPT", "Unable to determine interface mode. Test Cancelled."}}));
}

TEST_F(CardNumberTest, InterruptTestWhoseModeCannotBeSetIsCancelled) {
    Controller controller = HandMade(3);
    int result = 0;
    const std::string out =
        Run("", [&] { result = PortInterruptTest(kNoDevice, &controller, &CardTypeTable[16], 7); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "\nERROR: Cancelling Interrupt Test - Unable to set RS Mode of Tidewarden Halcyon OCTA (8 PORT) SMPTE.\n");
    EXPECT_EQ(LoggedFailures(),
              (std::vector<LoggedFailure>{{4, 8, "INTERRUPT", "Unable to set interface mode. Test Cancelled."}}));
}

}  // namespace
