/*
 * Opens the device, lists and configures the boards, and turns any failure into one line naming
 * its cause; the flag setter maps a test number onto the loopback and statistics flags.
 */
#include "threads_rig.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "board.h"
#include "card_configuration.h"
#include "card_types.h"

bool ConfigureAllCards(std::string* why) {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    if (DeviceFd < 0) {
        // errno is saved at once, before the string building below can change it.
        const int err = errno;
        CardCount = 0;
        *why = std::string("no boards: ") + kDevicePath + " could not be opened: " + strerror(err);
        return false;
    }
    // Cleared first, so a non-positive count with errno still 0 reads as the driver's answer
    // rather than a failed request.
    errno = 0;
    CardCount = pciFind(DeviceFd, Controllers);
    if (CardCount <= 0) {
        const int err = errno;
        // A failed search request leaves its errno; a driver that answers
        // with a count of 0 or less leaves none.
        if (CardCount < 0 && err != 0)
            *why = std::string("no boards: the driver's board search failed: ") + strerror(err);
        else if (CardCount < 0)
            *why = "no boards: the driver answered a board count of " + std::to_string(CardCount);
        else
            *why = "no boards: the driver lists none";
        CardCount = 0;
        return false;
    }
    // Boards past kMaxCards are dropped, not reported.
    if (CardCount > kMaxCards) CardCount = kMaxCards;
    if (ConfigureCards() < CardCount) {
        *why = "a board has no card type:";
        const char* separator = " ";
        // Each board whose device id has no card type is named, e.g. " board 1 (device id 0x99),
        // board 3 (device id 0x12)".
        for (int j = 0; j < CardCount; ++j) {
            if (FindCardTypeById(Controllers[j].devID) >= 0) continue;
            char board[64];
            snprintf(board, sizeof board, "%sboard %d (device id 0x%x)", separator, j,
                     static_cast<unsigned>(Controllers[j].devID));
            *why += board;
            separator = ", ";
        }
        return false;
    }
    return true;
}

bool ConfigureAllCards() {
    std::string why;
    if (ConfigureAllCards(&why)) return true;
    printf("%s\n", why.c_str());
    return false;
}

// SHOW EEPROM (or any other number) clears both flags; IO sets only statistics.
void SetThreadedTestFlags(int test) {
    AsicLoopbackTest = test == TestAsic;
    StatisticsEnabled = test == TestIo || test == TestAsic;
}
