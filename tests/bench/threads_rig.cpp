#include "threads_rig.h"

#include <cstdio>

#include "board.h"
#include "card_configuration.h"

bool ConfigureAllCards() {
    DeviceFd = OpenNuvrelDevice(kDevicePath);
    CardCount = DeviceFd < 0 ? 0 : pciFind(DeviceFd, Controllers);
    if (CardCount <= 0) {
        printf("no boards\n");
        return false;
    }
    if (CardCount > kMaxCards) CardCount = kMaxCards;
    if (ConfigureCards() < CardCount) {
        printf("a board has no card type\n");
        return false;
    }
    return true;
}

void SetThreadedTestFlags(int test) {
    AsicLoopbackTest = test == TestAsic;
    StatisticsEnabled = test == TestIo || test == TestAsic;
}
