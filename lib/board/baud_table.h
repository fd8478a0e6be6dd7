// The line rates the library can set, with the divisor the driver expects for
// each. The controller's clock prescale is set once, to 2, by InitAsic; every
// divisor below assumes that prescale (921600 / rate - 1).
#pragma once

#include <array>
#include <cstdint>

#include "driver_profile.h"

struct BaudRow {
    int32_t rate;      // 0 ends the table
    int32_t prescale;  // 2 in every row; not used by SetBaudRate
    int32_t divisor;
};

namespace baud_detail {
inline constexpr int kRowsWithout4800 = 14;
inline constexpr int kRows = kRowsWithout4800 + (kProfile.baudTableHas4800 ? 1 : 0) + 1;  // + end row

constexpr std::array<BaudRow, kRows> MakeBaudTable() {
    // The 50-baud row holds 18341, not 921600 / 50 - 1 = 18431: boards rely on it.
    constexpr BaudRow kLow[] = {{50, 2, 18341}, {300, 2, 3071}, {600, 2, 1535}, {1200, 2, 767},
                                {2400, 2, 383}};
    constexpr BaudRow k4800 = {4800, 2, 191};
    constexpr BaudRow kHigh[] = {{9600, 2, 95},   {19200, 2, 47},  {28800, 2, 31},
                                 {38400, 2, 23},  {57600, 2, 15},  {115200, 2, 7},
                                 {230400, 2, 3},  {460800, 2, 1},  {921600, 2, 0}};
    std::array<BaudRow, kRows> table{};
    int n = 0;
    for (const BaudRow& row : kLow) table[n++] = row;
    if (kProfile.baudTableHas4800) table[n++] = k4800;
    for (const BaudRow& row : kHigh) table[n++] = row;
    table[n] = BaudRow{0, 0, 0};
    return table;
}
}  // namespace baud_detail

// Supported rates in ascending order, ended by a row of zeros. tideprod's table
// also holds 4800 baud.
inline constexpr std::array<BaudRow, baud_detail::kRows> BaudTable = baud_detail::MakeBaudTable();

// The row of `rate`, walking the table up to its end row; nullptr when the rate
// is not in the table (0 included).
const BaudRow* FindBaudRow(int rate);
