// The rate table and the line codes, in the profile this binary was built with.
#include <gtest/gtest.h>

#include <string>

#include "baud_table.h"
#include "interface_modes.h"

namespace {

// tideprod's table carries one more rate, 4800, than the other profiles' tables.
bool IsProd() { return std::string(kProfile.program) == "tideprod"; }

// Every real row has prescale 2 and divisor 921600 / rate - 1, e.g. 19200 gives 47; rates rise
// from 50 to 921600, and an all-zero row ends the table.
TEST(BaudTableTest, RowsAscendEndWithZerosAndHoldTheDriverDivisors) {
    size_t last = BaudTable.size() - 1;
    EXPECT_EQ(BaudTable[last].rate, 0);
    EXPECT_EQ(BaudTable[last].prescale, 0);
    EXPECT_EQ(BaudTable[last].divisor, 0);
    EXPECT_EQ(last, IsProd() ? 15u : 14u);
    for (size_t i = 0; i < last; ++i) {
        const BaudRow& row = BaudTable[i];
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(row.prescale, 2);
        if (i > 0) {
            EXPECT_GT(row.rate, BaudTable[i - 1].rate);
        }
        // 50 baud keeps the driver's own divisor instead of 921600 / 50 - 1.
        int expected = row.rate == 50 ? 18341 : 921600 / row.rate - 1;
        EXPECT_EQ(row.divisor, expected);
    }
    EXPECT_EQ(BaudTable[0].rate, 50);
    EXPECT_EQ(BaudTable[last - 1].rate, 921600);
}

// Rates missing from the table give nullptr, 0 among them, so the all-zero end row is never
// returned as a match.
TEST(BaudTableTest, LookupFindsEveryRateAndOnlyThose) {
    struct Case {
        int rate;
        int divisor;  // -1: not in the table
    };
    const Case kCases[] = {
        {50, 18341},    {300, 3071},  {600, 1535},  {1200, 767}, {2400, 383},
        {4800, IsProd() ? 191 : -1},  {9600, 95},   {19200, 47}, {28800, 31},
        {38400, 23},    {57600, 15},  {115200, 7},  {230400, 3}, {460800, 1},
        {921600, 0},    {0, -1},      {-1, -1},     {110, -1},   {1843200, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rate);
        const BaudRow* row = FindBaudRow(c.rate);
        if (c.divisor < 0) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->divisor, c.divisor);
        }
    }
}

// Mode bits 1, 2 and 4 map to line codes 1, 2 and 5, in that order.
TEST(LineCodesTest, InterfaceModeTableListsTheRsModesInTestOrder) {
    ASSERT_EQ(kInterfaceModeCount, 3);
    const InterfaceModeRow kExpected[] = {{1, 1, "RS232"}, {2, 2, "RS422"}, {4, 5, "RS485"}};
    for (int i = 0; i < kInterfaceModeCount; ++i) {
        EXPECT_EQ(InterfaceModeTable[i].modeBit, kExpected[i].modeBit);
        EXPECT_EQ(InterfaceModeTable[i].code, kExpected[i].code);
        EXPECT_STREQ(InterfaceModeTable[i].name, kExpected[i].name);
    }
}

// modes is a set of modeBit values; the first set bit in table order wins, e.g. 6 gives RS422's 2
// and 5 gives RS232's 1, while a set with no known bit (0, 8, 0x70) gives -1.
TEST(LineCodesTest, FirstInterfaceModeTakesTheFirstSupportedModeInTestOrder) {
    struct Case {
        int modes;
        int code;
    };
    for (const Case& c : {Case{7, 1}, Case{1, 1}, Case{6, 2}, Case{2, 2}, Case{4, 5}, Case{5, 1}, Case{0, -1},
                          Case{8, -1}, Case{0x70, -1}}) {
        EXPECT_EQ(FirstInterfaceMode(c.modes), c.code) << c.modes;
    }
}

TEST(LineCodesTest, CodesMatchTheDriverValues) {
    EXPECT_EQ(IntfMode::None, 0);
    EXPECT_EQ(IntfMode::RS232, 1);
    EXPECT_EQ(IntfMode::RS422, 2);
    EXPECT_EQ(IntfMode::RS485, 5);
    EXPECT_EQ(FlowControl::None, 0);
    EXPECT_EQ(FlowControl::RtsCts, 1);
    EXPECT_EQ(FlowControl::XonXoff, 2);
    EXPECT_EQ(FlowControl::DtrDsr, 3);
    // With the other five bits fixed below, the six-bit union of 0x3f leaves DSR as 0x01.
    EXPECT_EQ(ModemSignals::DSR | ModemSignals::DTR | ModemSignals::RTS | ModemSignals::CTS |
                  ModemSignals::CD | ModemSignals::RI,
              0x3f);
    EXPECT_EQ(ModemSignals::DTR, 0x02);
    EXPECT_EQ(ModemSignals::RTS, 0x04);
    EXPECT_EQ(ModemSignals::CTS, 0x08);
    EXPECT_EQ(ModemSignals::CD, 0x10);
    EXPECT_EQ(ModemSignals::RI, 0x20);
}

}  // namespace
